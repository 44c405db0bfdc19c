// Placeholder so the helper library has a source until its pieces land.
