/* Preloaded into the programs that tests start in the sanitizer tree. Mesa unloads its GL
   driver at exit, before the leak check runs; the check then cannot name the driver's
   allocations and no suppression can match them. With unloading turned into a no-op the
   driver stays mapped, and scripts/lsan.supp names it as it does for the in-process tests. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
