// Static methods, which g++ describes as stubs: their argument types are
// found only in their mangled names.
struct point { int x, y; };
enum colour { red, green };
template <class T> struct box { T value; };

class registry {
 public:
  struct entry { int key; };
  static int count();
  static void add(const char *name, int id, ...);
  // The four parameters differ in type, so that each has its own code in the mangled name.
  static double scale(double factor, float f, long long big, unsigned long long ubig);
  static bool flags(bool b, char c, signed char sc, unsigned char uc, short s,
                    unsigned short us, unsigned u, long l, unsigned long ul, wchar_t w);
  static point *find(const point &p, volatile point *q, colour c);
  static entry lookup(entry e, const entry *pe);
  // The first parameter is a pointer to a function that itself takes a reference, so one argument
  // list is nested in another.
  static void each(void (*visit)(int, point &), box<int> &b);
  // Has no this pointer, hence the explicit registry; as a member it may still read the private
  // total_.
  static int size(const registry &r);
  int plain(int a) const;
 private:
  int total_;
};

int registry::count() { return 0; }
void registry::add(const char *, int, ...) {}
double registry::scale(double factor, float f, long long big, unsigned long long ubig)
{
  // Evaluated from the left in double: big and ubig are each converted as they are added, never
  // summed as integers.
  return factor * f + big + ubig;
}
bool registry::flags(bool b, char, signed char, unsigned char, short, unsigned short,
                     unsigned, long, unsigned long, wchar_t) { return b; }
point *registry::find(const point &, volatile point *, colour) { return 0; }
registry::entry registry::lookup(entry e, const entry *) { return e; }
void registry::each(void (*)(int, point &), box<int> &) {}
int registry::size(const registry &r) { return r.total_; }
int registry::plain(int a) const { return a + total_; }

// Static storage starts total_ at zero, so plain(a) on this object returns a until total_ changes.
registry the_registry;
colour favourite = green;
box<int> counter;
