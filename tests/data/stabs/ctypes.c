/* C types and scopes for the stabs reader. */
#include "shapes.h"

typedef int (*handler)(int, char *);
typedef struct list list;
struct list {
  list *next;
  const char *name;
  volatile unsigned flags;
};

union value {
  int i;
  float f;
  double d;
  char bytes[8];
};

struct packet {
  /* The widths limit the values: kind holds 0 to 7, and level, being signed, -8 to 7. */
  unsigned kind : 3;
  unsigned urgent : 1;
  signed level : 4;
  byte payload[2][3];
  struct point where;
  enum colour tint;
  union value v;
  handler on_receive;
  struct opaque *hidden;
};

struct packet packets[4];
static long long big;
static unsigned long long ubig;
long double precise;
char greeting[] = "hello";
extern int counter;
int counter = 3;

static int scale(int a, register char c)
{
  /* Keeps its value from one call to the next, unlike r. */
  static int calls;
  int r = a * c;
  calls++;
  {
    int inner = r + 1;
    /* With a = 3 and c = 2, r is 6 and inner 7, so scale returns 14. */
    r = inner * 2;
  }
  return r;
}

int dispatch(handler h, list *l)
{
  int total = 0;
  /* The total feeds back through scale: the first call of h gets 2, from (0 * 2 + 1) * 2. A null
     list skips the loop. */
  for (; l; l = l->next)
    total += h(scale(total, 2), (char *)l->name);
  return total + area(packets[0].where);
}
