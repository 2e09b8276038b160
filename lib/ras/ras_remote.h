// The remote read's transfer and byte-order steps, seen by its tests.
#ifndef RAS_RAS_REMOTE_H
#define RAS_RAS_REMOTE_H

#include <cstdint>

#include "ras.h"

// Send or receive exactly n bytes: n, or -1 once the peer has closed, failed or kept silent
// beyond the timeout.
int ras_send_all(int socket, const void *data, int n);
int ras_recv_all(int socket, void *data, int n);
// Reverses the integer fields of a header from a server of the other byte order; the window
// floats, the texts and the plane slots stay.
void ras_swap_header(RAS_raster *ras);
void ras_swap_samples16(int count, uint16_t *samples);
// How long one send or receive may wait for the server, in seconds (30 unless set). The whole
// reply has a deadline as well: twice the timeout, plus its planes at the slowest pace allowed,
// in bytes a second (256 KiB unless set).
void ras_remote_set_timeout(int seconds);
void ras_remote_set_min_rate(int bytes_per_second);
// The TCP port of the raster servers (2160 unless set), so that tests can serve on a port of
// their own.
void ras_remote_set_port(int port);

#endif
