/* The cost floor of starting any process: a statically linked program that
   does nothing. The benchmark times the generator's short run against it. */
int main(void) { return 0; }
