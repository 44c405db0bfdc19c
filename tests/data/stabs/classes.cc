// C++ classes for the stabs reader.
#include "shapes.h"

class shape {
 public:
  shape(int id) : id_(id) {}
  virtual ~shape();
  virtual double area() const = 0;
  static int count;
  int id() const { return id_; }

 protected:
  int id_;
};

class circle : public shape {
 public:
  circle(int id, double r) : shape(id), r_(r) {}
  double area() const;

 private:
  double r_;
};

struct named {
  const char *name;
  // Keeps the pointer, not a copy of the text, and returns the object itself so that calls can be
  // chained.
  named &rename(const char *n) { name = n; return *this; }
};

class labelled_circle : public circle, private named {
 public:
  // The private base hides name from users of the class, not from its own constructor.
  labelled_circle() : circle(0, 1.0) { name = "c"; }
  static labelled_circle *make();
};

template <class T> struct box {
  T value;
  T get() const { return value; }
  void set(const T &v) { value = v; }
};

struct base { int b; };
// Virtual in both left and right, so a diamond holds a single base and its b is unambiguous.
struct left : virtual base { int l; };
struct right : virtual base { int r; };
struct diamond : left, right { int d; };

int shape::count;
shape::~shape() {}
double circle::area() const { return 3.0 * r_ * r_; }
labelled_circle *labelled_circle::make() { return new labelled_circle; }

box<int> ibox;
box<point> pbox;
diamond dia;
// The 0 becomes the null member pointer, which differs from a pointer to a member at offset 0.
int shape::*member_ptr = 0;
double (circle::*area_ptr)() const = &circle::area;

int use(shape &s, box<int> *b)
{
  b->set(s.id());
  return b->get() + ibox.get();
}
