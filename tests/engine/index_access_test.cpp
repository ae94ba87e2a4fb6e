// A collection the indexer may read but not write: the failure says so,
// and is not taken for another writer's lock.
#include <sys/stat.h>
#include <unistd.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

TEST(IndexAccessTest, ReadOnlyCollectionIsNotReportedAsLocked) {
  TempDir dir;
  dir.Write("docs/a.txt", "alpha\n");
  Engine engine;
  const std::string path = dir.path() + "/c";
  ASSERT_EQ(engine.Build(path, {dir.path() + "/docs"}), 0);
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0555);
  // Root writes anything: the job runs as another user then.
  const bool asOther = geteuid() == 0;
  if (asOther) {
    ASSERT_EQ(setegid(65534), 0);
    ASSERT_EQ(seteuid(65534), 0);
  }
  VdkCollection c = engine.Open(path);
  const VdkStatus status = c ? engine.Index(c, {dir.path() + "/docs"}) : VdkStatus(-1);
  if (asOther) {
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
  }
  chmod(path.c_str(), 0755);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(status, VDK_ERR_IO);
  bool said = false;
  for (const std::string& m : engine.messages)
    said = said || m.find("cannot be written: Permission denied") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace enginetest
