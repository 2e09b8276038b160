/* Preloaded into the program by its tests on the X server in the sanitizer tree. Mesa unloads
   its GL driver at exit, before the leak check runs, which then cannot name the driver's
   allocations, so no suppression of scripts/lsan.supp can match them. With unloading made a
   no-op the driver stays mapped and is named like in the in-process tests. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
