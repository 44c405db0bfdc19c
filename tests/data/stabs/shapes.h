/* A header with code in it, so that the compiler marks the change of
   source file. */
#ifndef SHAPES_H
#define SHAPES_H
typedef unsigned char byte;
struct point { short x, y; };
enum colour { RED, GREEN = 4, BLUE };
static inline int area(struct point p) { return p.x * p.y; }
#endif
