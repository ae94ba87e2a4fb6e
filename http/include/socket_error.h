// Texts for system and socket error codes, in the numbering of the socket
// layer the status messages were written for (10000 and up for socket
// errors).
#ifndef RORARO_APP_SOCKET_ERROR_H
#define RORARO_APP_SOCKET_ERROR_H

// The socket-layer code for a C library errno value: the 10000-range code
// where one corresponds, the errno value itself otherwise.
long SocketErrorCode(int err);

// "WinSock Error: WSA<name>" / "WinSock Error: <code>" for codes above
// 10000, the system's text (or "Error <code>") for the others. The text
// lives in a buffer of the calling thread, overwritten by its next call.
const char* SocketErrorText(long code);

#endif  // RORARO_APP_SOCKET_ERROR_H
