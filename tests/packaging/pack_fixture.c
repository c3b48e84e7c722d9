/* The program packed by the packaging tests in place of the application:
   small, built with debug information, and telling what it was given. */
#include <stdio.h>

int main(int argc, char** argv) {
  printf("fixture program");
  for (int i = 1; i < argc; ++i) printf(" [%s]", argv[i]);
  printf("\n");
  return 0;
}
