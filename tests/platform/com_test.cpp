// The COM-like object model: ids, plain objects, the class-object table and
// the server's lock count.
#include <gtest/gtest.h>

#include "platform/com.h"

namespace {

using namespace vistrel::com;

// Reads the current reference count without changing it: AddRef raises it by one and Release,
// whose return value these tests treat as the count left, brings it back, so an object held once
// reports 1.
std::uint32_t referencesOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A protocol with a parent interface, and a second unrelated one.
class TwoFaced : public ComObject<IInternetProtocol, IInternetProtocolSink> {
 public:
  // The flag stays owned by the test and must outlive the object, because the destructor writes
  // through the pointer.
  explicit TwoFaced(bool* destroyed) : destroyed_(destroyed) {}
  // Setting the flag here lets a test see exactly which release dropped the last reference.
  ~TwoFaced() override { *destroyed_ = true; }

  // Every protocol and sink method is stubbed out, so only the interface lookup and reference
  // counting that ComObject supplies are under test.
  HRESULT Start(std::string_view, IInternetProtocolSink*, IInternetBindInfo*, std::uint32_t, std::uintptr_t) override {
    return S_OK;
  }
  HRESULT Continue(const ProtocolData*) override { return S_OK; }
  HRESULT Abort(HRESULT, std::uint32_t) override { return S_OK; }
  HRESULT Terminate(std::uint32_t) override { return S_OK; }
  HRESULT Suspend() override { return S_OK; }
  HRESULT Resume() override { return S_OK; }
  HRESULT Read(void*, std::uint32_t, std::uint32_t*) override { return S_FALSE; }
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return S_OK; }
  HRESULT LockRequest(std::uint32_t) override { return S_OK; }
  HRESULT UnlockRequest() override { return S_OK; }
  HRESULT ReportProgress(std::uint32_t, std::string_view) override { return S_OK; }
  HRESULT ReportData(std::uint32_t, std::uint32_t, std::uint32_t) override { return S_OK; }
  HRESULT ReportResult(HRESULT, std::uint32_t, std::string_view) override { return S_OK; }

 private:
  bool* destroyed_;
};

// A minimal class factory that the class-object table can hold; it never makes an instance and
// clears its out pointer before refusing.
class Factory : public ComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, const Iid&, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// The registry form is braced uppercase hex in groups of 8-4-4-4-12, and the first two of the
// eight trailing bytes make the fourth group: {0, 1, 2, 3, 4, 5, 6, 0xff} gives 0001 and then
// 0203040506FF.
TEST(Com, GuidsHaveTheirRegistryForm) {
  struct Case {
    Guid guid;
    const char* text;
  } cases[] = {
      {{}, "{00000000-0000-0000-0000-000000000000}"},
      {{0x17b6b5a1, 0x77d5, 0x4bcb, {0xa7, 0x65, 0x2c, 0x58, 0x1b, 0xd0, 0x4c, 0xc6}},
       "{17B6B5A1-77D5-4BCB-A765-2C581BD04CC6}"},
      {{0xffffffff, 0xffff, 0x0001, {0, 1, 2, 3, 4, 5, 6, 0xff}}, "{FFFFFFFF-FFFF-0001-0001-0203040506FF}"},
  };
  for (const Case& c : cases) EXPECT_EQ(toString(c.guid), c.text);
  EXPECT_FALSE(IUnknown::iid == IInternetProtocol::iid);
}

TEST(Com, APlainObjectAnswersItsInterfacesAndTheirParents) {
  bool destroyed = false;
  // The new object starts with one reference, which the ComPtr adopts; if it added one of its own,
  // the object would never be destroyed at the end of this test.
  ComPtr<IInternetProtocol> protocol(new TwoFaced(&destroyed));
  struct Case {
    const char* name;
    Iid iid;
    HRESULT result;
  } cases[] = {
      {"IUnknown", IUnknown::iid, S_OK},
      {"IInternetProtocol", IInternetProtocol::iid, S_OK},
      {"parent IInternetProtocolRoot", IInternetProtocolRoot::iid, S_OK},
      {"IInternetProtocolSink", IInternetProtocolSink::iid, S_OK},
      {"IInternetProtocolInfo", IInternetProtocolInfo::iid, E_NOINTERFACE},
      {"IStream", IStream::iid, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The out pointer is seeded with a non-null value, so a failed query has to write nullptr
    // itself to pass the check below.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(protocol->QueryInterface(c.iid, &out), c.result);
    if (succeeded(c.result)) {
      // A successful query adds a reference, so the count is the ComPtr's one plus the query's
      // one; the Release below brings it back to 1 before the next case.
      EXPECT_EQ(referencesOf(protocol.get()), 2u);
      protocol->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  ComPtr<IInternetProtocolSink> sink;
  ASSERT_EQ(queryInterface(protocol.get(), sink), S_OK);
  ComPtr<IUnknown> fromProtocol, fromSink;
  ASSERT_EQ(queryInterface(protocol.get(), fromProtocol), S_OK);
  ASSERT_EQ(queryInterface(sink.get(), fromSink), S_OK);
  // Asking any interface of one object for IUnknown must give the same pointer, whichever
  // interface the query started from.
  EXPECT_EQ(fromProtocol.get(), fromSink.get()) << "one identity";
  EXPECT_EQ(protocol->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

  // The object lives until the last of its four references goes, whatever order they are dropped
  // in, so only the final reset destroys it.
  protocol.reset();
  fromProtocol.reset();
  fromSink.reset();
  EXPECT_FALSE(destroyed);
  sink.reset();
  EXPECT_TRUE(destroyed);
}

TEST(Com, TheClassObjectTableFindsTheNewestRegistration) {
  const Clsid a{1, 2, 3, {4}};
  const Clsid b{5, 6, 7, {8}};
  // Each factory starts out held once by its ComPtr.
  auto first = makeObject<Factory>();
  auto second = makeObject<Factory>();
  ClassObjectTable table;
  std::uint32_t firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(table.registerClassObject(a, first.get(), &firstCookie), S_OK);
  // Registering a second object under the same class id is allowed, and each registration gets its
  // own cookie.
  ASSERT_EQ(table.registerClassObject(a, second.get(), &secondCookie), S_OK);
  EXPECT_NE(firstCookie, secondCookie);
  // The table holds a reference of its own to each registered object.
  EXPECT_EQ(referencesOf(first.get()), 2u);

  // Each lookup seeds out with a non-null value, expects exactly the given pointer (or nullptr on
  // failure), and releases the reference a successful lookup adds.
  auto lookUp = [&](const Clsid& clsid, const Iid& iid, HRESULT expected, IClassFactory* found) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(table.getClassObject(clsid, iid, &out), expected);
    EXPECT_EQ(out, static_cast<void*>(found));
    if (found) found->Release();
  };
  // The newer registration hides the older one under the same class id.
  lookUp(a, IClassFactory::iid, S_OK, second.get());
  // A registered class that lacks the asked interface gives E_NOINTERFACE, not
  // REGDB_E_CLASSNOTREG.
  lookUp(a, IStream::iid, E_NOINTERFACE, nullptr);
  lookUp(b, IClassFactory::iid, REGDB_E_CLASSNOTREG, nullptr);

  EXPECT_EQ(table.revokeClassObject(secondCookie), S_OK);
  // A cookie works only once; revoking it a second time is refused with E_INVALIDARG.
  EXPECT_EQ(table.revokeClassObject(secondCookie), E_INVALIDARG);
  EXPECT_EQ(referencesOf(second.get()), 1u);
  // Once the newer registration is revoked, the older one under the same id is found again.
  lookUp(a, IClassFactory::iid, S_OK, first.get());
  table.revokeAll();
  lookUp(a, IClassFactory::iid, REGDB_E_CLASSNOTREG, nullptr);
  // revokeAll drops the table's remaining references as well as the entries.
  EXPECT_EQ(referencesOf(first.get()), 1u);

  std::uint32_t cookie = 0;
  EXPECT_EQ(table.registerClassObject(a, nullptr, &cookie), E_POINTER);
  EXPECT_EQ(table.registerClassObject(a, first.get(), nullptr), E_POINTER);
  EXPECT_EQ(table.getClassObject(a, IClassFactory::iid, nullptr), E_POINTER);
}

TEST(Com, TheServerModuleTellsWhenItsLastLockGoes) {
  ServerModule module;
  std::vector<long> heard;
  // The callback records the lock count at the moment it runs, which shows that it fires after the
  // count has reached 0.
  module.setOnLastUnlock([&] { heard.push_back(module.lockCount()); });
  struct Step {
    // Each step calls lock or unlock through a member pointer, then gives the lock count and the
    // number of callbacks expected after it.
    void (ServerModule::*change)();
    long count;
    std::size_t heard;
  } steps[] = {
      {&ServerModule::unlock, 0, 0},  // never below 0, and no news
      {&ServerModule::lock, 1, 0},   {&ServerModule::lock, 2, 0},   {&ServerModule::unlock, 1, 0},
      {&ServerModule::unlock, 0, 1}, {&ServerModule::unlock, 0, 1}, {&ServerModule::lock, 1, 1},
      {&ServerModule::unlock, 0, 2},
  };
  for (const Step& s : steps) {
    (module.*s.change)();
    EXPECT_EQ(module.lockCount(), s.count);
    EXPECT_EQ(heard.size(), s.heard);
  }
  // The callback fired only on the two unlocks that took the count from 1 to 0; an unlock at 0
  // leaves the count at 0 and stays silent.
  EXPECT_EQ(heard, (std::vector<long>{0, 0}));
}

TEST(Com, ReleasingBindInformationLetsGoOfItsMedium) {
  // The block is shared, so use_count shows whether the bind information still holds its share.
  auto block = std::make_shared<MemoryBlock>("abc");
  BindInfo info;
  info.verb = BINDVERB_POST;
  info.dataSize = 3;
  info.data.tymed = TYMED_HGLOBAL;
  info.data.global = block;
  // A default-constructed BindInfo already carries its size field.
  EXPECT_EQ(info.size, kBindInfoSize);
  releaseBindInfo(info);
  // Only the test's own reference remains, so the release dropped the medium's share of the block.
  EXPECT_EQ(block.use_count(), 1);
  EXPECT_EQ(info.data.tymed, TYMED_NULL);
}

// copyBytes and takeBytes return the same prefix, clamped to the block (99 gives all six bytes);
// takeBytes empties the whole block even when it returns only part of it.
TEST(Com, AMemoryBlockHandsItsBytesToItsOwner) {
  struct Case {
    std::size_t count;
    std::string bytes;
  } cases[] = {{0, ""}, {3, "abc"}, {6, "abcdef"}, {99, "abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    MemoryBlock copied("abcdef"), taken("abcdef");
    EXPECT_EQ(copied.copyBytes(c.count), c.bytes);
    EXPECT_EQ(copied.size(), 6u);
    EXPECT_EQ(taken.takeBytes(c.count), c.bytes);
    EXPECT_EQ(taken.size(), 0u);
  }
}

TEST(Com, ARequestsBindInformationGivesItsBodyAwayOnce) {
  std::string body(1 << 20, 'b');
  // The buffer address is taken before the move, so the check below can show that the block uses
  // the body's own bytes.
  const char* bytes = body.data();
  auto provider = makeObject<RequestBindInfo>(BINDVERB_POST, std::move(body));
  std::uint32_t flags = 0;
  BindInfo first, second;
  ASSERT_EQ(provider->GetBindInfo(&flags, &first), S_OK);
  EXPECT_EQ(first.dataSize, 1u << 20);
  ASSERT_EQ(first.data.tymed, TYMED_HGLOBAL);
  // The provider keeps no share of the block once it has handed it over.
  EXPECT_EQ(first.data.global.use_count(), 1);                                      // the receiver's alone
  EXPECT_EQ(first.data.global->lock(), reinterpret_cast<const std::byte*>(bytes));  // not a copy
  // The unlock pairs with the lock above.
  first.data.global->unlock();
  // A second call gets no body: dataSize 0 and no medium, although the verb stays the same.
  ASSERT_EQ(provider->GetBindInfo(&flags, &second), S_OK);
  EXPECT_EQ(second.verb, BINDVERB_POST);
  EXPECT_EQ(second.dataSize, 0u);
  EXPECT_EQ(second.data.tymed, TYMED_NULL);
}

}  // namespace
