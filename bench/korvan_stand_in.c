/* The next program of the benchmark's runs: it ends at once, statically linked so
 * that what it costs is small and the same after both programs measured. */
int main(void) { return 0; }
