// Varied C++ whose symbols exercise the demangler: templates, operators,
// nested namespaces, function pointers, member pointers, constructors and
// destructors, virtual bases (thunks, VTTs, construction vtables), local
// statics (guard variables), lambdas and std containers.
#if __has_include(<vector>)
#define WITH_STD 1
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <functional>
#include <iostream>
#include <utility>
#else
// Without the standard headers the container samples drop out, and the two declarations below
// stand in for what the rest still needs from them: std::size_t and placement new.
#define WITH_STD 0
namespace std { using size_t = decltype(sizeof 0); }
void *operator new(std::size_t, void *p) noexcept { return p; }
#endif

namespace outer {
namespace inner {
// Gives the demangler one class with many kinds of member name: constructors, unary and binary
// operators, conversions, class-level allocation, and const and volatile methods.
struct point {
  int x, y;
  point(int a, int b) : x(a), y(b) {}
  point(const point &) = default;
  ~point() {}
  point operator+(const point &o) const { return point(x + o.x, y + o.y); }
  point &operator+=(const point &o) { x += o.x; y += o.y; return *this; }
  bool operator==(const point &o) const { return x == o.x && y == o.y; }
  bool operator<(const point &o) const { return x < o.x; }
  int operator[](int i) const { return i ? y : x; }
  int operator()(int a, int b) const { return a * x + b * y; }
  explicit operator bool() const { return x || y; }
  operator long() const { return x; }
  point operator-() const { return point(-x, -y); }
  point &operator++() { ++x; return *this; }
  // The unnamed int tells postfix from prefix in the signature; the copy taken before the
  // increment is what the caller gets.
  point operator++(int) { point p = *this; ++x; return p; }
  void *operator new(std::size_t n);
  void operator delete(void *p);
  void *operator new[](std::size_t n);
  void operator delete[](void *p);
  static int count;
  volatile int &vol() volatile { return const_cast<volatile int &>(x); }
  int get() const volatile { return x; }
};
// The declaration in the class reserves no storage; this definition does, and gives the nested
// data name a symbol.
int point::count = 3;
void *point::operator new(std::size_t n) { return ::operator new(n, nullptr); }
void point::operator delete(void *p) { (void)p; }
void *point::operator new[](std::size_t n) { return ::operator new(n, nullptr); }
void point::operator delete[](void *p) { (void)p; }

template <typename T, int N> struct buffer {
  T data[N];
  T &at(int i) { return data[i]; }
  template <typename U> U convert(U u) const { return u + static_cast<U>(data[0]); }
  static buffer make() { return buffer(); }
};
// Explicit instantiation emits the ordinary members without a caller. It does not cover the member
// template convert, which therefore has its own instantiation for double below.
template struct buffer<char, 16>;
template struct buffer<point *, 4>;
template double buffer<char, 16>::convert<double>(double) const;
}  // namespace inner

namespace {
int hidden(int a) { return a + 1; }
struct local_type { int v; };
}
// hidden and local_type have internal linkage; this external function uses them, and is also the
// template argument of call_fixed further down.
int use_hidden(int a) { local_type t{a}; return hidden(t.v); }
}  // namespace outer

using outer::inner::point;

// The destructor is the first virtual function that is neither inline nor pure, so under the
// Itanium ABI its definition below decides where the vtable is emitted. The other polymorphic
// classes here follow the same pattern.
struct base { virtual ~base(); virtual int f(int); int b; };
struct left : virtual base { ~left(); int f(int) override; int l; };
struct right : virtual base { ~right(); int r; };
// Both parents derive virtually, so there is a single base subobject. Its position depends on the
// complete object, which is what calls for construction vtables, a VTT and thunks that adjust
// this.
struct diamond : left, right { ~diamond(); int f(int) override; int d; };
base::~base() {}
int base::f(int a) { return a; }
left::~left() {}
int left::f(int a) { return a + 1; }
right::~right() {}
diamond::~diamond() {}
int diamond::f(int a) { return a + 2; }

struct shape { virtual ~shape(); virtual shape *clone() const = 0; };
// shape is the second base, so calls through it need this adjusted. clone returns circle * where
// shape promises shape *, so the thunk must convert the result as well.
struct circle : base, shape { ~circle(); circle *clone() const override; };
shape::~shape() {}
circle::~circle() {}
circle *circle::clone() const { return new circle(*this); }

int apply(int (*fn)(int), int v) { return fn(v); }
// The parentheses around p.*pm are required, since a call binds tighter than the member pointer
// operator.
int apply_member(int (point::*pm)(int, int) const, const point &p) { return (p.*pm)(1, 2); }
int read_member(int point::*pm, const point &p) { return p.*pm; }
void take_array(int (&a)[4], char (*b)[8], const char *const *c) { (void)a; (void)b; (void)c; }
// The const on g itself is top-level and not part of the function's type, so it does not show in
// the mangled name; the variadic signature it points to does.
void take_fnref(void (&f)(), void (*const g)(int, ...)) { f(); (void)g; }
void variadic(const char *fmt, ...) { (void)fmt; }
// Each parameter has a different builtin type, so each needs its own type code; plain, signed and
// unsigned char are three distinct types.
long double take_builtins(signed char a, unsigned char b, short c, unsigned short d, int e, unsigned f,
                          long g, unsigned long h, long long i, unsigned long long j, float k, double l,
                          long double m, bool n, wchar_t o, char p) {
  return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}
#ifdef __SIZEOF_INT128__
__int128 take_wide(__int128 a, unsigned __int128 b) { return a + static_cast<__int128>(b); }
#endif
_Complex double take_complex(_Complex float a) { return a; }
void take_restrict(int *__restrict p) { (void)p; }

template <typename T> T maximum(T a, T b) { return a < b ? b : a; }
template int maximum<int>(int, int);
// Uses point::operator<, which compares x alone: for (1,5) and (1,2) neither is less, so the first
// argument is returned.
template point maximum<point>(point, point);
template const char *maximum<const char *>(const char *, const char *);

template <int N> int fixed() { return N; }
// A negative argument exercises the separate marking of the sign in a mangled literal.
template int fixed<-5>();
template int fixed<42>();
template <bool B> bool flag() { return B; }
template bool flag<true>();
template bool flag<false>();
template <unsigned long N> unsigned long ulong_value() { return N; }
template unsigned long ulong_value<7ul>();
template <char C> char char_value() { return C; }
template char char_value<'a'>();
template <int (*F)(int)> int call_fixed(int v) { return F(v); }
template int call_fixed<&outer::use_hidden>(int);
template <typename T, typename U> struct pair_of { T t; U u; };
// The parameter type names T twice, once inside a pointer, so the mangled signature refers back to
// the template parameter.
template <typename T> void by_pair(pair_of<T, T *>) {}
template void by_pair<int>(pair_of<int, int *>);
template <template <typename> class C, typename T> void templ_templ(C<T> &) {}
template <typename T> struct box { T v; };
template void templ_templ<box, int>(box<int> &);
#if WITH_STD
// The return type depends on T and is part of the mangled name of a template function. The
// container must not be empty, as begin() is dereferenced.
template <typename T> typename T::value_type first(const T &c) { return *c.begin(); }
template int first<std::vector<int>>(const std::vector<int> &);
#endif
template <int N> struct sized { char c[N]; };
// The signature keeps the expression N + 1 in its mangled form; with N = 3 the parameter is
// sized<4>, as the instantiation has to spell out.
template <int N> void by_sized(sized<N + 1>) {}
template void by_sized<3>(sized<4>);
template <typename T> void by_sizeof(char (*)[sizeof(T)]) {}
template void by_sizeof<double>(char (*)[sizeof(double)]);

struct named { named(const char *) {} ~named() {} int size() const { return 1; } };
// calls starts from a constant and needs no guard; name has a constructor to run on first use,
// hence a guard variable, and a destructor to register. The first call returns 1 + 1 = 2.
int counter() { static int calls = 0; static named name("x"); return ++calls + name.size(); }
const char *literal_holder() { static const char *s = "text"; return s; }
// helper is local to the function, so the name of go is nested in that of local_struct. The result
// is 3 * 2 = 6.
int local_struct() { struct helper { int go(int a) { return a * 2; } }; return helper().go(3); }

#if WITH_STD
std::map<std::string, std::vector<int>> table;
// m[k] inserts an empty vector for a new key, so the append needs no lookup first.
void fill(std::map<std::string, std::vector<int>> &m, const std::string &k, int v) { m[k].push_back(v); }
std::unique_ptr<point> make_point(int a, int b) { return std::unique_ptr<point>(new point(a, b)); }
// The shared_ptr takes ownership of b, so the caller must not delete it or hand it over twice.
std::shared_ptr<base> share(base *b) { return std::shared_ptr<base>(b); }
// n is captured by value, so the returned function stays usable after adder has returned.
std::function<int(int)> adder(int n) { return [n](int v) { return v + n; }; }
int lambdas(std::vector<int> &v) {
  auto twice = [](int x) { return 2 * x; };
  int s = 0;
  for (int &x : v) s += twice(x);
  return s;
}
std::ostream &operator<<(std::ostream &os, const point &p) { return os << p.x << ',' << p.y; }
std::istream &read_into(std::istream &is, std::string &s) { return is >> s; }
std::pair<int, double> make_pr(int a, double b) { return std::make_pair(a, b); }
void sort_points(std::vector<point> &v, bool (*less)(const point &, const point &)) { (void)v; (void)less; }
int nested_calls(std::vector<std::vector<std::pair<std::string, int>>> &deep) { return deep.size(); }

#endif

// C linkage leaves the name unmangled: a case the demangler should hand back unchanged.
extern "C" int plain_c_function(int a) { return a; }

int main() {
#if WITH_STD
  std::vector<int> v{1, 2, 3};
  fill(table, "a", 1);
  // Prints 1,2 then 12 (2 + 4 + 6) then 5, with no separators, so the line reads 1,2125.
  std::cout << point(1, 2) << lambdas(v) << adder(2)(3) << std::endl;
#endif
  auto twice = [](int x) { return 2 * x; };
  // counter gives 2 on its first call and local_struct 6, so the exit status is 2 * 8 = 16, with
  // or without the standard headers.
  return twice(counter() + local_struct());
}
