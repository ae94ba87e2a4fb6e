// Texts for system and socket error codes, in the numbering of the socket
// layer the status messages were written for (10000 and up for socket
// errors).
#ifndef RORARO_APP_SOCKET_ERROR_H
#define RORARO_APP_SOCKET_ERROR_H

// The socket-layer code for a C library errno value: the 10000-range code
// where one corresponds, the errno value itself otherwise.
long SocketErrorCode(int err);

// The system's text (strerror) of the errno value a code stands for: a code
// above 10000 is first mapped back to its errno value. "Error <code>" when
// the system has no text for it. The text lives in a buffer of the calling
// thread, overwritten by its next call.
const char* SocketErrorText(long code);

#endif  // RORARO_APP_SOCKET_ERROR_H
