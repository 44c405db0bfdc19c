// 64-bit integers: g++ writes their range bounds in octal.
typedef long long int64;
typedef unsigned long long uint64;

long long total;
unsigned long long mask;
signed char small;

int64 scaled(int64 value, uint64 bits)
{
  return value * (int64)(bits & mask);
}
