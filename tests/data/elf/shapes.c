/* A small C file of the tests: functions, data, a common symbol, a string,
   a static helper that the compiler inlines and a table of function
   pointers.  (LLVM 14 cannot compile thread-local variables for the 68k.) */
extern int printf(const char *, ...);

struct shape {
  int kind;
  int width, height;
};

int shape_count;
static int areas_computed;
int calls;
const char banner[] = "shapes";

static inline int area_of(const struct shape *s) {
  areas_computed++;
  return s->kind == 0 ? s->width * s->height : (s->width * s->height) / 2;
}

int total_area(const struct shape *shapes, int n) {
  int sum = 0;
  calls++;
  for (int i = 0; i < n; i++) sum += area_of(&shapes[i]);
  return sum;
}

static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
int (*const scalers[2])(int) = {twice, thrice};

int report(const struct shape *shapes, int n) {
  shape_count = n;
  return printf("%s: %d\n", banner, total_area(shapes, n));
}
