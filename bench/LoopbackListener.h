// A listening TCP socket on 127.0.0.1 for a bench's in-process peer.
#pragma once

// Listens on a free port of 127.0.0.1 with a backlog of one and stores the port; ends the process with
// a message when it cannot.
int ListenOnLoopback(int& port);
