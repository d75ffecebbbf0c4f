// A library with thread-local data of its own, opened with dlopen by the leak check's test: its
// block is made on the heap the first time a thread reaches it (dynamic TLS).

extern "C" char* VelmoroDynamicTlsBlock()
{
    static thread_local char block[32];
    return block;
}
