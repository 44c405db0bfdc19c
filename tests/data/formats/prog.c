/* A small program over one writable and one constant global; main returns 114, from 2 + 3 + 5 and
   'h' (104). */
int counter = 5;
const char message[] = "hello, 68k";
int add(int a, int b) { return a + b + counter; }
int main(void) { return add(2, 3) + message[0]; }
