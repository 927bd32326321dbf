#pragma once
// The calling convention of the exports that one deliverable calls in
// another: the standard convention of 32-bit Windows (the callee removes its
// arguments) where there is one, the platform's only convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define QM_STDCALL __stdcall
#else
#define QM_STDCALL
#endif
