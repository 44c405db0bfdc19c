/* Declarations of the C library that the sources use; nothing is linked. */
#include <stddef.h>
void *malloc(size_t);
void *calloc(size_t, size_t);
void free(void *);
