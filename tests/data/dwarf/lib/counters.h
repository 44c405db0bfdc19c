/* Small helpers that the optimiser inlines into their callers. */
static inline int clamp(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

static inline int scaled(int value) {
  return clamp(value * 3, -100, 100);
}
