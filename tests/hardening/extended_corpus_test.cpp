// The shared corpus read with every drawing extension, straight and with a
// pause at every break: every picture ends, gives back every heap block and
// keeps within the bound on work that its size allows, as without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"

namespace {

TEST(ExtendedCorpus, EveryPictureEndsFreesEverythingAndStaysWithinTheBound) {
  std::vector<std::string> names = hardening::SortedFilesIn(CorpusDir());
  if (CorpusDir().empty() || names.empty()) GTEST_SKIP() << CorpusAbsent();
  size_t checked = 0;
  for (const std::string &name : names) {
    hardening::Plan plan;
    std::string error;
    if (!pfhost::ReadWholeFile(CorpusDir() + "/" + name, &plan.document, &error)) continue;
    int32_t fileId = pfhost::DetectFileId(plan.document);
    if (fileId == 0) continue;
    plan.knobs = 0x80; // every drawing extension
    for (uint8_t pause : {0x00, 0x01}) {
      plan.script = {pause};
      hardening::ScriptedHost host(Filter(), plan);
      host.onRunaway = [&name](int32_t, uint64_t work, uint64_t limit) {
        std::fprintf(stderr, "%s: %llu host calls and file operations without a break (bound %llu)\n", name.c_str(),
                     static_cast<unsigned long long>(work), static_cast<unsigned long long>(limit));
        std::abort(); // the filter would not come back: stop rather than hang
      };
      hardening::Outcome out = host.Run(fileId);
      EXPECT_TRUE(out.started) << name;
      EXPECT_EQ(out.leakedBlocks, 0) << name << ": heap blocks left behind";
      EXPECT_FALSE(out.callLimitHit) << name;
      EXPECT_LE(out.hostCalls + out.fileOps, out.workLimit) << name;
    }
    checked++;
  }
  EXPECT_GT(checked, 30u);
}

} // namespace
