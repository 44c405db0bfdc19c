// Passes the arguments to vistrak_main and returns its result as exit status.
int vistrak_main(int argc, char **argv);
int main(int argc, char **argv) { return vistrak_main(argc, argv); }
