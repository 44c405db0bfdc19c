/* A running total: functions of its own and helpers inlined from a header
   in another folder. */
#include "lib/counters.h"

struct tally {
  int total;
  int count;
};

void tally_add(struct tally *t, int value) {
  t->total += scaled(value);
  t->count++;
}

int tally_mean(const struct tally *t) {
  return t->count ? t->total / t->count : 0;
}

int tally_sum(const int *values, int n) {
  struct tally t = {0, 0};
  for (int i = 0; i < n; i++)
    tally_add(&t, values[i]);
  return t.total;
}
