/* A small C program whose debugging information is described twice in
   the tests: as the COFF symbol table of a 68k COFF compiler, and as the
   stabs of the host compiler. */
struct point {
  int x;
  int y;
  struct point *next;
};

enum colour { red, green = 4, blue };

typedef struct point point_t;

int grid[2][3];
int (*handler)(int, char *);
static enum colour paint;
point_t origin;

int area(struct point *p, register int scale)
{
  int w;

  w = p->x * scale;
  {
    short h;

    h = p->y;
    w = w * h;
  }
  return w;
}

unsigned char flags(void)
{
  return (unsigned char)paint;
}
