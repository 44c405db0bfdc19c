// C++17 and C++20 whose symbols exercise the later parts of the mangling
// grammar: lambdas (generic, with template parameters, in default
// arguments and member initialisers, nested), unnamed types, ABI tags,
// rvalue references, variadic templates and pack expansions, decltype and
// auto, noexcept function types, class-type and other non-type template
// arguments, concepts, structured bindings, thread_local variables,
// literal operators, <=>, coroutines and the standard library's own.
#if __has_include(<vector>)
#define WITH_STD 1
#include <algorithm>
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>
#if __has_include(<coroutine>)
#include <coroutine>
// Coroutines need both this header and __cpp_impl_coroutine, tested again further down, because a
// library may ship the header while the language mode lacks the feature.
#define WITH_COROUTINES 1
#endif
#else
// Code outside the WITH_STD blocks may use only these two std names, which are declared by hand
// here.
#define WITH_STD 0
namespace std {
using size_t = decltype(sizeof 0);
using nullptr_t = decltype(nullptr);
}  // namespace std
#endif

namespace modern {

// Variadic templates, forwarding references, pack expansions.
template <typename... Ts> int count(Ts &&...) { return sizeof...(Ts); }
// The trailing return type repeats the call, so the expression itself becomes part of the mangled
// signature. The arguments are passed on as lvalues, not forwarded.
template <typename F, typename... Args> auto call(F &&f, Args &&...args) -> decltype(f(args...)) {
  return f(args...);
}
// Right fold ending in 0: sum(1, 2, 3) is 1 + (2 + (3 + 0)), and an empty pack gives 0.
template <typename... Ts> auto sum(Ts... ts) { return (ts + ... + 0); }
// Left fold starting from 0: sum_left(1, 2) is (0 + 1) + 2.
template <typename... Ts> auto sum_left(Ts... ts) { return (0 + ... + ts); }
template <typename... Ts> bool all(Ts... ts) { return (... && ts); }
// For identity(4) the result is int &&, bound to a temporary that lives only until the end of the
// caller's full expression.
template <typename T> decltype(auto) identity(T &&t) { return static_cast<T &&>(t); }
template <typename T> auto size_of(const T &t) -> decltype(sizeof(t)) { return sizeof(t); }
template <typename T> auto member_of(T t) -> decltype(t.value) { return t.value; }
template <typename T> auto arrow_of(T *t) -> decltype(t->value) { return t->value; }
template <typename T> auto negated(T t) -> decltype(-t) { return -t; }
template <typename T> auto added(T a, T b) -> decltype(a + b) { return a + b; }
template <typename T> auto made() -> decltype(T{}) { return T{}; }
template <typename T> auto made_from(int a) -> decltype(T(a)) { return T(a); }
template <typename T> auto allocated() -> decltype(new T) { return new T; }
template <typename T> auto casted(long v) -> decltype(static_cast<T>(v)) { return static_cast<T>(v); }
#if defined(__clang__)
template <typename T> auto noexcept_of(T t) -> decltype(noexcept(t())) { return noexcept(t()); }
#define NOEXCEPT_OF(x) noexcept_of(x)
#else
// Elsewhere the macro drops its argument and yields 0, whereas under clang NOEXCEPT_OF(h) is 1, so
// the sum in templates() depends on the compiler.
#define NOEXCEPT_OF(x) 0
#endif
template <typename... Ts> auto size_of_pack(Ts...) -> decltype(sizeof...(Ts)) { return sizeof...(Ts); }
// decltype(++t) is a reference to the caller's object, while post_incremented returns the old
// value of its own copy.
template <typename T> auto incremented(T &t) -> decltype(++t) { return ++t; }
template <typename T> auto post_incremented(T t) -> decltype(t++) { return t++; }

struct holder {
  int value = 0;
  int operator()() const noexcept { return value; }
#if WITH_STD
  // Deducing the return type needs the ordering types from <compare>, hence the guard.
  auto operator<=>(const holder &) const = default;
#endif
  // Declaring the moves suppresses the implicit default constructor and deletes implicit copying,
  // so the constructors are restored below; copy assignment stays deleted.
  holder &operator=(holder &&) noexcept = default;
  holder() = default;
  holder(holder &&) noexcept = default;
  holder(const holder &) = default;
  // h.get() picks this overload and holder().get() the one below.
  int get() const & { return value; }
  int get() && { return value; }
  void visit(void (*f)(int) noexcept) const { f(value); }
  static inline int shared = 4;
};

// Non-type template arguments of many kinds.
struct point {
  // The members must stay public and non-mutable, or point could no longer be the type of a
  // template parameter.
  int x, y;
};
template <point P> int coordinate() { return P.x + P.y; }
template <auto V> auto value() { return V; }
template <int *P> int deref() { return *P; }
template <int holder::*M> int member(holder &h) { return h.*M; }
template <std::nullptr_t N> int null_arg() { return 0; }
template <char C> char character() { return C; }
template <bool B> bool flag() { return B; }
template <unsigned long long N> unsigned long long big() { return N; }
template <int N> struct fixed {
  char text[N];
};
int global_value = 3;

// Concepts and constrained templates.
template <typename T> concept integral_like = requires(T t) { t + 1; };
template <integral_like T> T twice(T t) { return t + t; }
int use_twice(int v) { return twice(v); }
auto constrained(integral_like auto v) { return v; }
int use_constrained() { return constrained(4); }

// Lambdas: in functions, generic, with template parameters, nested, in
// default arguments and in member initialisers.
inline auto generic = [](auto x) { return x; };
// Both arguments must deduce the same T, so a call mixing int and double would not compile.
inline auto with_template = []<typename T>(T t, T u) { return t + u; };
inline auto variadic = [](auto... xs) { return sizeof...(xs); };
struct with_lambda_member {
  // Only a lambda without captures converts to a plain function pointer.
  int (*f)(int) = [](int i) { return i * 2; };
};
int defaulted(int (*f)(int) = [](int i) { return i + 1; }) { return f(1); }
int lambdas() {
  auto plain = [] { return 1; };
  auto second = [](int a) { return a; };
  // The inner lambda is called at once, with a both captured and passed as b, so nested(3) is 6.
  auto nested = [](int a) { return [a](int b) { return a + b; }(a); };
  with_lambda_member m;
  // The terms are 1 + 2 + 6 + 4 + 3 + 2 + 2 + 2, which makes 22.
  return plain() + second(2) + nested(3) + generic(4) + with_template(1, 2) + int(variadic(1, 2.0)) +
         defaulted() + m.f(1);
}

// Unnamed types.
struct {
  int a;
} unnamed_object;
enum { unnamed_enumerator = 3 };
struct outer_with_unnamed {
  struct {
    int b;
    int get() const { return b; }
  } member;
  enum { first, second } kind;
};
int use_unnamed(outer_with_unnamed u) { return u.member.get() + unnamed_object.a + unnamed_enumerator; }

// thread_local, structured bindings, literal operators.
#if !defined(__m68k__)  // the 68k back end of LLVM 14 cannot compile it
thread_local int per_thread = 5;
int read_per_thread() { return per_thread; }
#endif
struct pair_like {
  int first, second;
};
pair_like make_pair_like() { return {1, 2}; }
// Both names refer to the members of one hidden object, initialised from the call at start-up to 1
// and 2.
auto [bound_first, bound_second] = make_pair_like();
unsigned long long operator""_kb(unsigned long long n) { return n * 1024; }
long double operator""_deg(long double d) { return d; }
// n excludes the terminating null, so "abc"_len is 3 and literals() returns 4096 + 1 + 3 = 4100.
int operator""_len(const char *, std::size_t n) { return int(n); }
int literals() { return int(4_kb) + int(1.5_deg) + "abc"_len; }

// Function types with noexcept, references and the qualifiers of members.
void take_noexcept(void (*)() noexcept) {}
void take_member(int (holder::*)() const noexcept) {}
void take_ref_member(int (holder::*)() const &) {}
void take_rvalue(holder &&) {}
void take_array_ref(int (&)[3]) {}
void take_char8(const char8_t *) {}
void take_nullptr(std::nullptr_t) {}
template <typename T> void take_forward(T &&) {}
template <typename T> void take_const_ref(const T &) {}

int templates() {
  static constexpr point p{1, 2};
  static int arr[3];
  holder h;
  // The lvalue deduces T as holder &, the temporary on the next line as holder, giving two
  // instantiations.
  take_forward(h);
  take_forward(holder());
  // Binding by reference prevents decay, so T is int[3].
  take_const_ref(arr);
  take_const_ref(&take_noexcept);
  return coordinate<p>() + value<5>() + value<'c'>() + deref<&global_value>() + member<&holder::value>(h) +
         null_arg<nullptr>() + character<'x'>() + flag<true>() + int(big<1ull << 40>()) + count(1, 2.0, 'c') +
         call([](int a) { return a; }, 1) + sum(1, 2, 3) + sum_left(1, 2) + all(true, false) + identity(4) +
         int(size_of(h)) + member_of(h) + arrow_of(&h) + negated(1) + added(1, 2) + made<int>() +
         made_from<long>(3) + int(casted<short>(4)) + NOEXCEPT_OF(h) + int(size_of_pack(1, 2)) +
         incremented(arr[0]) + post_incremented(2) + *allocated<int>() + fixed<4>{}.text[0] + h.get() +
         holder().get() + int(value<fixed<3>{}>().text[0]);
}

#if WITH_STD
// The standard library's own names: ABI tags, allocators, functions.
std::string tagged(const std::string &s) { return s + "x"; }
std::vector<std::string> words(std::string s) { return {s, s}; }
std::map<std::string, std::vector<int>> index(const std::vector<std::string> &w) {
  std::map<std::string, std::vector<int>> m;
  // Indexing creates an empty vector for a new word; a repeated word appends again, so {"ab",
  // "ab"} gives "ab" the list 2, 2.
  for (const auto &s : w) m[s].push_back(int(s.size()));
  return m;
}
std::function<int(int)> adder(int n) {
  // n is captured by value because the returned function outlives this call.
  return [n](int x) { return x + n; };
}
std::unique_ptr<holder> owned() { return std::make_unique<holder>(); }
std::shared_ptr<holder> shared() { return std::make_shared<holder>(); }
std::optional<std::tuple<int, std::string>> maybe(int n) {
  // Zero gives an empty optional; maybe(7) holds 7 and "7".
  if (n) return std::make_tuple(n, std::to_string(n));
  return std::nullopt;
}
std::variant<int, std::string, double> alternatives(int n) {
  if (n == 0) return 1;
  if (n == 1) return std::string("s");
  return 2.0;
}
int visited(const std::variant<int, std::string, double> &v) {
  // Each alternative must yield the same return type, hence the cast. For a string this is the
  // size of the object, not its length.
  return std::visit([](const auto &x) { return int(sizeof(x)); }, v);
}
void sorted(std::vector<std::pair<int, std::string>> &v) {
  std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // This sort compares whole pairs, so entries with equal numbers end up ordered by string.
  std::stable_sort(v.begin(), v.end());
}
#if defined(WITH_COROUTINES) && defined(__cpp_impl_coroutine)
struct task {
  struct promise_type {
    task get_return_object() { return {}; }
    // Never suspending at either end means the body starts at the call and the frame frees itself
    // on completion, so task needs no handle.
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
};
struct awaitable {
  // Being always ready, it skips await_suspend and goes straight to await_resume.
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) noexcept {}
  int await_resume() const noexcept { return 1; }
};
// Argument-dependent lookup finds this for co_await holder(), so it must stay in the namespace of
// holder.
awaitable operator co_await(holder) { return {}; }
task coroutine() { co_await holder(); }
#endif
#endif

}  // namespace modern

namespace {
int internal_function(int x) { return x + 1; }
struct internal_type {
  virtual ~internal_type() = default;
  virtual int f() { return internal_function(1); }
};
}  // namespace
static int static_function(int x) { return x * 3; }
static int static_variable = 7;
int use_internal() {
  internal_type t;
  // Gives 2 + 21 = 23, and uses the internal names from a function with external linkage.
  return t.f() + static_function(static_variable);
}
