// Helpers of the frame-range context, shared with its tests.
#ifndef ANI_ANI_INTERNAL_H
#define ANI_ANI_INTERNAL_H

// A non-empty text whose first character is a digit or '-' and whose others are digits; a
// lone "-" passes (and converts to 0).
bool ani_is_int(const char *s);
// The same with '.' allowed wherever a digit is.
bool ani_is_float(const char *s);
// "ANI ERROR: <<<message>>>" on standard error.
void ani_error(const char *message);
// Removes n entries at index from argv, moving the later ones down, and lowers *argc by n.
void ani_remove_args(int *argc, char **argv, int index, int n);

#endif
