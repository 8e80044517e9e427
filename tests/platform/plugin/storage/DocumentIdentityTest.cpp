#include "platform/plugin/storage/DocumentIdentity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/tests/platform/plugin/storage/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The identity text seals the legacy recovery and, hashed, names every recovery file and object store of a
// document: a change to any label or to the layout makes the notes of every user unreachable.
TEST(DocumentIdentity, IsTheCommittedText) {
  const std::string source(64, 'c');
  DocumentArchive plain = documentArchive("member", "dokument-ü", source, "");
  DocumentArchive branched = documentArchive("member", "dokument-ü", source, "0f1e2d3c-4b5a-4697-8877-665544332211");
  std::string lines = "identity " + plain.context + "\n" + "archive " + plain.identity + "\n" + "branched " +
                      branched.context + "\n" + "branched-archive " + branched.identity + "\n" + "sync " +
                      syncJournalContext(plain.context) + "\n" + "objects " + objectsName(plain.context, source) + "\n";
  EXPECT_EQ(lines, fixture("document-identity.txt"));
}

TEST(DocumentIdentity, RecoveryBranchesAreLowerCaseUuids) {
  EXPECT_EQ(recoveryBranchContext("context", ""), "context");
  for (const char* branch : {"0F1E2D3C-4B5A-4697-8877-665544332211", "0f1e2d3c-4b5a-4697-8877-66554433221",
                             "0f1e2d3c04b5a-4697-8877-665544332211", "0f1e2d3c-4b5a-4697-8877-66554433221g"})
    EXPECT_ERROR(recoveryBranchContext("context", branch), "Invalid recovery branch");
}

}  // namespace
}  // namespace tolvo_pdf::macos
