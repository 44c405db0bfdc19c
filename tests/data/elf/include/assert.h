/* Drops the asserted expression unevaluated, leaving a void expression that does nothing. */
#define assert(x) ((void)0)
