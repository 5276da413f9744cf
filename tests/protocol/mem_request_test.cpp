// Running one mem: request through a handler object, as a browser adapter does.
#include <gtest/gtest.h>

#include "protocol/mem_protocol.h"
#include "protocol/mem_request.h"

namespace {

TEST(MemRequest, ServesDeclinesAndPassesTheBody) {
  vistrel::com::ServerModule module;
  std::string seenBody;
  // The handler returns false to decline a URL, and otherwise fills the response; a body that is
  // empty and not "big" leaves the response empty.
  auto factory = vistrel::protocol::createMemProtocolFactory(
      module,
      [&](std::string_view url, std::string_view body, std::string& response) {
        // The body is recorded on every call so the check after the POST can see that it arrived
        // unchanged.
        seenBody = body;
        if (url.find("declined") != std::string_view::npos) return false;
        // 3 << 20 is 3,145,728 bytes, which checks that a large response comes back whole.
        if (url.find("big") != std::string_view::npos)
          response.assign(3 << 20, 'x');
        else if (!body.empty())
          response = "answer to " + std::string(body);
        return true;
      },
      vistrel::text::CodePage::utf8());
  using vistrel::protocol::runMemRequest;
  // An accepted request with an empty response gives an empty string, not nullopt, so it stays
  // distinct from a declined one.
  EXPECT_EQ(runMemRequest(*factory, "mem://vistrel/ns/empty.txt", false, ""), std::string());
  EXPECT_EQ(runMemRequest(*factory, "mem://vistrel/ns/call", true, "{\"function\":1}"), "answer to {\"function\":1}");
  EXPECT_EQ(seenBody, "{\"function\":1}");
  EXPECT_EQ(runMemRequest(*factory, "mem://vistrel/ns/big.bin", false, "")->size(), 3u << 20);
  EXPECT_EQ(runMemRequest(*factory, "mem://vistrel/ns/declined.html", false, ""), std::nullopt);
  // This handler would accept this URL, since it lacks "declined", so the nullopt here comes
  // before the handler is reached.
  EXPECT_EQ(runMemRequest(*factory, "http://example.org/", false, ""), std::nullopt);  // not ours
  EXPECT_EQ(module.lockCount(), 0);  // every handler object was released
}

TEST(MemRequest, TheSessionServesWhatTheRegistrationGaveIt) {
  vistrel::com::ServerModule module;
  auto factory = vistrel::protocol::createMemProtocolFactory(
      module,
      [](std::string_view, std::string_view, std::string& r) {
        r = "page";
        return true;
      },
      vistrel::text::CodePage::utf8());
  vistrel::com::ClassObjectTable classObjects;
  std::uint32_t cookie = 0;
  // The registration finds the factory through this table under CLSID_MyBho.
  classObjects.registerClassObject(vistrel::protocol::CLSID_MyBho, factory.get(), &cookie);
  auto session = vistrel::com::makeObject<vistrel::protocol::SchemeSession>();
  EXPECT_EQ(session->factoryFor("mem"), nullptr);
  {
    // The inner scope ends the registration's lifetime, which the check after the block relies on.
    vistrel::protocol::MemProtocolRegistration registration;
    ASSERT_EQ(registration.registerMemProtocol(classObjects, session.get()), vistrel::com::S_OK);
    ASSERT_NE(session->factoryFor("mem"), nullptr);
    EXPECT_EQ(vistrel::protocol::runMemRequest(*session->factoryFor("mem"), "mem://vistrel/a/b.html", false, ""),
              "page");
  }
  EXPECT_EQ(session->factoryFor("mem"), nullptr);  // unregistered with the registration
}

// A large posted body goes on to the handler in the buffer it was read into.
TEST(MemRequest, APostedBodyReachesTheHandlerUncopied) {
  vistrel::com::ServerModule module;
  const char* sent = nullptr;
  bool sameBuffer = false;
  auto factory = vistrel::protocol::createMemProtocolFactory(
      module,
      [&](std::string_view, std::string body, std::string& response) {
        // 1u << 20 is 1,048,576; the pointer comparison shows the same buffer, not a copy.
        sameBuffer = body.data() == sent && body.size() == 1u << 20;
        response = "ok";
        return true;
      },
      vistrel::text::CodePage::utf8());
  std::string body(1 << 20, 'b');
  // The address is taken before the move, since the move leaves body empty.
  sent = body.data();
  EXPECT_EQ(vistrel::protocol::runMemRequest(*factory, "mem://vistrel/ns/call", true, std::move(body)), "ok");
  EXPECT_TRUE(sameBuffer);
}

}  // namespace
