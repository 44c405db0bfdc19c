// C++ names: members defined out of their class, an inline member, a
// template, all in a namespace.
namespace store {

class shelf {
 public:
  explicit shelf(int size);
  int put(int item);
  int space() const { return size_ - used_; }

 private:
  int size_;
  int used_;
};

shelf::shelf(int size) : size_(size), used_(0) {}

int shelf::put(int item) {
  if (space() <= 0) return -1;
  used_ += 1;
  return item + used_;
}

template <typename T>
T twice(T value) {
  return value + value;
}

int fill(shelf &s, int n) {
  int last = 0;
  for (int i = 0; i < n; i++) last = s.put(twice(i));
  return last;
}

}  // namespace store
