// 32-bit hosts may call with the stack aligned to 4 bytes only, while the
// compiler assumes 16 and may spill SSE registers with aligned stores: the
// exports realign it on entry, and so do the kernels' entry points, which
// tests and tools call directly.
#ifndef HUEH_PIXEL_STACK_REALIGN_H
#define HUEH_PIXEL_STACK_REALIGN_H

#if defined(__i386__)
#define HUEH_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define HUEH_REALIGN_STACK
#endif

#endif
