// The processor's SHA-256 instructions: their compression gives the digests of
// the published SHA-256 examples (FIPS 180-2, appendix B), and they are used
// only where the processor says it has them and the vector instructions they
// need. What the processor says is made up here: with CPUID faulting (a feature
// of the processor the kernel offers through arch_prctl), each cpuid of this
// thread traps, and the handler answers as a processor without one feature or
// another would, from the real answer.
#include <asm/prctl.h>
#include <cpuid.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "host/sha256_instructions.h"

namespace closeout {
namespace {

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The message padded to whole blocks, as SHA-256 pads it.
std::string padded(const std::string& message) {
  std::string blocks = message + '\x80';
  while (blocks.size() % 64 != 56) blocks += '\0';
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  for (int shift = 56; shift >= 0; shift -= 8) blocks += static_cast<char>((bits >> shift) & 0xff);
  return blocks;
}

TEST(Sha256Instructions, CompressThePublishedExamples) {
  if (!hasSha256Instructions()) GTEST_SKIP() << "this processor has no SHA-256 instructions";
  const struct {
    std::string message;
    std::array<std::uint32_t, 8> digest;
  } examples[] = {
      {"abc",
       {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61,
        0xf20015ad}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039, 0xa33ce459, 0x64ff2167, 0xf6ecedd4,
        0x19db06c1}},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.message);
    const std::string blocks = padded(example.message);
    std::array<std::uint32_t, 8> state = kInitialState;
    compressSha256Blocks(state, reinterpret_cast<const std::uint8_t*>(blocks.data()),
                         blocks.size() / 64);
    EXPECT_EQ(state, example.digest);
  }
}

// What the made-up processor lacks.
struct Lacks {
  unsigned highestLeaf = 0xffffffff;  // the highest basic leaf it says it has
  unsigned leaf1Ecx = 0;              // bits cleared in ECX of leaf 1
  unsigned leaf7Ebx = 0;              // bits cleared in EBX of leaf 7
};

// The answers of the handler: set by the test before it traps, read in the
// handler on the same thread.
Lacks& lacking() {
  static Lacks lacks;
  return lacks;
}
std::atomic<int>& trapped() {
  static std::atomic<int> count{0};
  return count;
}

void answerCpuid(int, siginfo_t*, void* context) {
  greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address of the instruction that trapped
  const auto* instruction = reinterpret_cast<const unsigned char*>(registers[REG_RIP]);
  if (instruction[0] != 0x0f || instruction[1] != 0xa2) {
    ::signal(SIGSEGV, SIG_DFL);  // a fault of another kind: it faults again, and ends the test
    return;
  }
  const auto leaf = static_cast<unsigned>(registers[REG_RAX]);
  const auto subleaf = static_cast<unsigned>(registers[REG_RCX]);
  unsigned a = 0, b = 0, c = 0, d = 0;
  ::syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
  __cpuid_count(leaf, subleaf, a, b, c, d);
  ::syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0);
  const Lacks& lacks = lacking();
  if (leaf == 0) a = std::min(a, lacks.highestLeaf);
  if (leaf == 1) c &= ~lacks.leaf1Ecx;
  if (leaf == 7) b &= ~lacks.leaf7Ebx;
  if (leaf != 0 && leaf < 0x80000000U && leaf > lacks.highestLeaf) a = b = c = d = 0;
  registers[REG_RAX] = a;
  registers[REG_RBX] = b;
  registers[REG_RCX] = c;
  registers[REG_RDX] = d;
  registers[REG_RIP] += 2;
  ++trapped();
}

TEST(Sha256Instructions, AreUsedOnlyWhereTheProcessorHasAllItNeeds) {
  constexpr unsigned kSse41 = 1U << 19U;
  constexpr unsigned kSsse3 = 1U << 9U;
  constexpr unsigned kSha = 1U << 29U;
  const bool real = hasSha256Instructions();
  const struct {
    const char* name;
    Lacks lacks;
    bool has;
  } processors[] = {
      {"without feature leaves", {0, 0, 0}, false},
      {"without SSE4.1", {0xffffffff, kSse41, 0}, false},
      {"without SSSE3", {0xffffffff, kSsse3, 0}, false},
      {"without the extended feature leaf", {6, 0, 0}, false},
      {"without SHA", {0xffffffff, 0, kSha}, false},
      {"as it is", {}, real},
  };
  bool faulting = true;
  // CPUID faulting belongs to the thread that asks for it: a thread of its own
  // traps, and its end takes the faulting with it.
  std::thread thread([&] {
    struct sigaction answer {};
    answer.sa_sigaction = answerCpuid;
    answer.sa_flags = SA_SIGINFO;
    sigemptyset(&answer.sa_mask);
    struct sigaction segvBefore {};
    ::sigaction(SIGSEGV, &answer, &segvBefore);
    if (::syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) {
      faulting = false;
    } else {
      for (const auto& processor : processors) {
        SCOPED_TRACE(processor.name);
        lacking() = processor.lacks;
        const int before = trapped();
        EXPECT_EQ(hasSha256Instructions(), processor.has);
        EXPECT_GT(trapped(), before) << "cpuid did not trap";
      }
      ::syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    }
    ::sigaction(SIGSEGV, &segvBefore, nullptr);
  });
  thread.join();
  if (!faulting) GTEST_SKIP() << "this processor or kernel has no CPUID faulting";
}

}  // namespace
}  // namespace closeout
