// 32-bit Windows hosts call every export as stdcall, through a pointer, and
// often with the stack aligned to 4 bytes only. Each export must remove
// exactly its own arguments, keep the registers the caller owns, and work
// whatever the alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guarded_buffer.h"
#include "plugin_under_test.h"

namespace {

using hueh_test::ByteSource;
using hueh_test::Plugin;
using hueh_test::PluginLibrary;

struct Probe {
  int32_t stack_left;  // stack pointer after the return less before the arguments
  uint32_t result;     // eax after the return
  uint32_t saved;      // 1 when ebx, esi and edi came back unchanged
};

}  // namespace

// Pushes `count` arguments (args[0] last, as C does), calls `fn` with the
// stack pointer `misalign` bytes below a 16-byte boundary at the call, and
// measures how the stack pointer and the caller's registers come back.
extern "C" void ProbeCall(const void* fn, const uint32_t* args, uint32_t count, uint32_t misalign,
                          Probe* probe) __asm__("hueh_probe_call");

__asm__(
    ".text\n"
    ".globl hueh_probe_call\n"
    "hueh_probe_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %esi\n"       // args
    "  movl 16(%ebp), %ecx\n"       // count
    "  movl %esp, %eax\n"
    "  andl $-16, %eax\n"
    "  subl $64, %eax\n"
    "  subl 20(%ebp), %eax\n"       // the stack pointer at the call
    "  leal (%eax,%ecx,4), %edi\n"  // ... and before the arguments,
    "  movl %edi, -16(%ebp)\n"      // kept above them as well
    "  movl %edi, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl $0x5A5A1234, %ebx\n"
    "  movl $0x3C3C5678, %esi\n"
    "  call *8(%ebp)\n"
    "  movl 24(%ebp), %edx\n"       // probe
    "  movl %eax, 4(%edx)\n"
    "  movl %esp, %eax\n"
    "  subl -16(%ebp), %eax\n"
    "  movl %eax, 0(%edx)\n"
    "  xorl %eax, %eax\n"
    "  cmpl $0x5A5A1234, %ebx\n"
    "  jne 3f\n"
    "  cmpl $0x3C3C5678, %esi\n"
    "  jne 3f\n"
    "  cmpl -16(%ebp), %edi\n"
    "  jne 3f\n"
    "  movl $1, %eax\n"
    "3:\n"
    "  movl %eax, 8(%edx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const uint32_t kMisalignments[] = {0, 4, 8, 12};

extern "C" int32_t CallerClears(int32_t a, int32_t b) { return a + b; }
extern "C" int32_t __stdcall CalleeClears(int32_t a, int32_t b) { return a + b; }

TEST(StackBalance, ProbeTellsTheConventionsApart) {
  const uint32_t args[] = {40, 2};
  Probe probe{};
  ProbeCall(reinterpret_cast<const void*>(&CallerClears), args, 2, 4, &probe);
  EXPECT_EQ(probe.stack_left, -8) << "a caller-clears function leaves its arguments";
  EXPECT_EQ(probe.result, 42u);
  ProbeCall(reinterpret_cast<const void*>(&CalleeClears), args, 2, 4, &probe);
  EXPECT_EQ(probe.stack_left, 0);
  EXPECT_EQ(probe.result, 42u);
  EXPECT_EQ(probe.saved, 1u);
}

TEST(StackBalance, CatalogueExportsRemoveTheirArguments) {
  const hueh::PluginExports& e = Plugin();
  const uint32_t zero[] = {0};
  for (uint32_t misalign : kMisalignments) {
    SCOPED_TRACE(testing::Message() << "stack misaligned by " << misalign);
    Probe probe{};
    ProbeCall(PluginLibrary().Symbol("get_blend_func_count"), nullptr, 0, misalign, &probe);
    EXPECT_EQ(probe.stack_left, 0);
    EXPECT_EQ(probe.result, 1u);
    EXPECT_EQ(probe.saved, 1u);

    ProbeCall(PluginLibrary().Symbol("get_blend_func_key"), zero, 1, misalign, &probe);
    EXPECT_EQ(probe.stack_left, 0);
    EXPECT_EQ(probe.result, Word(e.get_blend_func_key(0)));
    EXPECT_EQ(probe.saved, 1u);

    ProbeCall(PluginLibrary().Symbol("get_blend_func_name"), zero, 1, misalign, &probe);
    EXPECT_EQ(probe.stack_left, 0);
    EXPECT_EQ(probe.result, Word(e.get_blend_func_name(0)));
    EXPECT_EQ(probe.saved, 1u);
  }
}

// A row long enough for every kernel to run its vector loop and its tail.
struct Row {
  static constexpr uint32_t kCount = 203;
  Row() : colour(4 * kCount), slider(kCount), alpha(kCount) {
    ByteSource source(5);
    for (uint8_t& b : colour) b = source.Next();
    for (uint8_t& b : slider) b = source.Next();
    for (uint8_t& b : alpha) b = source.Next();
  }
  std::vector<uint8_t> colour, slider, alpha;
};

TEST(StackBalance, RowExportsRemoveTheirArgumentsAndWorkMisaligned) {
  const Row row;
  std::vector<uint8_t> blended = row.colour;
  std::vector<uint8_t> merged(4 * Row::kCount);
  Plugin().blend(blended.data(), 0, row.slider.data(), 4, 1, HUEH_MODE_COLOUR, Row::kCount, HUEH_HUE_SLIDER);
  Plugin().merge(merged.data(), 0, row.colour.data(), row.slider.data(), row.alpha.data(), 4, 1, 1, HUEH_MODE_COLOUR,
                 Row::kCount, HUEH_HUE_SLIDER);

  for (uint32_t misalign : kMisalignments) {
    SCOPED_TRACE(testing::Message() << "stack misaligned by " << misalign);
    std::vector<uint8_t> dst = row.colour;
    const uint32_t blend_args[] = {Word(dst.data()), 0, Word(row.slider.data()), 4, 1, 3, Row::kCount, 0};
    Probe probe{};
    ProbeCall(PluginLibrary().Symbol("blend"), blend_args, 8, misalign, &probe);
    EXPECT_EQ(probe.stack_left, 0);
    EXPECT_EQ(probe.saved, 1u);
    EXPECT_TRUE(dst == blended);

    std::vector<uint8_t> out(4 * Row::kCount);
    const uint32_t merge_args[] = {Word(out.data()), 0, Word(row.colour.data()), Word(row.slider.data()),
                                   Word(row.alpha.data()), 4, 1, 1, 3, Row::kCount, 0};
    ProbeCall(PluginLibrary().Symbol("merge"), merge_args, 11, misalign, &probe);
    EXPECT_EQ(probe.stack_left, 0);
    EXPECT_EQ(probe.saved, 1u);
    EXPECT_TRUE(out == merged);
  }
}

}  // namespace
