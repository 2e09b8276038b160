// The object translation in polar form: while polar_mode is 1 the object path's tracks tx, ty,
// tz hold theta, phi (degrees) and r. Writes and backups of the track file convert back around
// the write so files always hold x, y, z.
#ifndef BRANNOW_POLAR_H
#define BRANNOW_POLAR_H

// Every key of object_path from x, y, z to theta, phi, r; polar_mode := 1. Neither conversion
// looks at polar_mode first: the caller decides.
void cartesian_to_polar(void);
// Every key back to x, y, z; polar_mode := 0.
void polar_to_cartesian(void);

// The x, y, z of one translation held as theta, phi (degrees) and r: what polar_to_cartesian
// writes, and what the solvers and overlays translate by while polar_mode is 1.
void polar_to_xyz(float theta, float phi, float r, float xyz[3]);

#endif
