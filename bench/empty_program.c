/* The yardstick for dnsprop's start-up: a program that does nothing, built
   with the same compiler, so that what it costs is the kernel's fork, exec,
   exit and wait and the C library's own start. */
int main(void) {
  return 0;
}
