// The source image fetch against a loopback image host: the address checks
// (scheme, then the connected address, redirects included), the status, the
// content type and the bounded body.
#include "integrations/offers/image_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fakes/loopback_server.h"
#include "support/settings.h"

namespace kx::commerce {
namespace {

using fakes::FakeReply;

// Leaves the status at FakeReply's default, which the fetch takes as a success. With chunked set,
// the body travels without a Content-Length, so the reader cannot know its size in advance.
FakeReply image_reply(std::string content_type, std::string body, bool chunked = false) {
  FakeReply reply;
  reply.content_type = std::move(content_type);
  reply.body = std::move(body);
  reply.chunked = chunked;
  return reply;
}

// A host that answers one request with the bytes given, as written: the
// stand-in library always names a content type, this one need not.
class RawReplyHost {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns. The thread captures this, so the object has to stay where it was
  // built.
  explicit RawReplyHost(std::string reply) {
    listening_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, which lets the system pick a free one. getsockname then
    // writes the chosen port back into the same structure.
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listening_, 1) != 0 ||
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "raw host did not start";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply = std::move(reply)] {
      int connection = accept(listening_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[1024];
      // Reads up to the blank line that ends the request headers. Closing a socket with unread
      // input can reset the connection and cost the client its reply.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      // write may take fewer bytes than offered, so the rest is sent from where it stopped.
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t wrote = write(connection, reply.data() + sent, reply.size() - sent);
        if (wrote <= 0) break;
        sent += static_cast<size_t>(wrote);
      }
      close(connection);
    });
  }
  // The shutdown wakes an accept that is still waiting, so join returns even if no request came.
  // The descriptor is closed after the join, because the thread may use it until then.
  ~RawReplyHost() {
    shutdown(listening_, SHUT_RDWR);
    thread_.join();
    close(listening_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw.jpg"; }

 private:
  int listening_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The policy the stand-ins are reached with: through the test-only setting.
ImageFetchPolicy loopback_policy() {
  // Goes through the settings rather than filling in the policy directly, so the tests below also
  // depend on the setting being read correctly.
  return image_fetch_policy(AppSettings::from_environment({{"KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK", "1"}}));
}

// Gives each test its own HTTP host on the loopback address. Replies are registered per path with
// host.reply, and host.requests() shows afterwards whether a refused fetch reached the network at
// all.
class ImageFetch : public ::testing::Test {
 protected:
  fakes::LoopbackServer host;
  std::string url(std::string_view path) const { return host.base_url() + std::string(path); }
};

TEST(ImageFetchPolicyTest, LoopbackOnlyThroughTheTestSetting) {
  EXPECT_TRUE(loopback_policy().allow_loopback);
  EXPECT_FALSE(image_fetch_policy(AppSettings::defaults()).allow_loopback);
  // A value other than "1", here "yes", leaves loopback closed and does not count as a loose form
  // of true.
  EXPECT_FALSE(image_fetch_policy(AppSettings::from_environment({{"KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK", "yes"}}))
                   .allow_loopback);
}

// Each address is judged under both policies. The setting opens the loopback addresses, including
// the one written as mapped IPv6, and leaves the private, link-local, shared, multicast and
// unspecified ones closed.
TEST(ImageFetchPolicyTest, AddressClasses) {
  const ImageFetchPolicy strict{};
  const ImageFetchPolicy loopback{.allow_loopback = true};
  struct Case {
    const char* address;
    bool strict;
    bool loopback;
  } cases[] = {
      {"93.184.216.34", true, true},
      {"2a00:1450:4001:82a::2004", true, true},
      {"127.0.0.1", false, true},
      {"127.8.9.10", false, true},
      {"::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"0.0.0.0", false, false},
      {"::", false, false},
      {"10.1.2.3", false, false},
      {"172.16.0.1", false, false},
      {"172.31.255.255", false, false},
      {"172.32.0.1", true, true},
      {"192.168.1.1", false, false},
      {"169.254.169.254", false, false},
      {"100.64.0.1", false, false},
      {"224.0.0.1", false, false},
      {"255.255.255.255", false, false},
      {"fe80::1", false, false},
      {"fc00::1", false, false},
      {"fd12:3456::1", false, false},
      {"ff02::1", false, false},
      {"::ffff:10.0.0.1", false, false},
      {"::ffff:169.254.1.1", false, false},
      {"64:ff9b::a00:1", false, false},
      {"2002:c0a8:101::1", false, false},
      {"::ffff:8.8.8.8", true, true},
      {"localhost", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_fetch_address_allowed(c.address, strict), c.strict) << c.address;
    EXPECT_EQ(image_fetch_address_allowed(c.address, loopback), c.loopback) << c.address;
  }
}

// The scheme is compared exactly: capitals and a leading blank are refused, not normalised. The
// last address points at the running host behind one blank, so a fetch that trimmed its input
// would show up in host.requests().
TEST_F(ImageFetch, OnlyHttpAndHttpsAddressesAreRequested) {
  const std::vector<std::string> addresses = {
      "ftp://img.example/a.jpg", "HTTPS://img.example/a.jpg", " https://img.example/a.jpg", "file:///etc/passwd", "",
      " " + url("/a.jpg")};
  for (const std::string& address : addresses) {
    auto refused = offer_image_fetch(address, loopback_policy());
    ASSERT_FALSE(refused) << address;
    EXPECT_EQ(refused.error().key, AppErrorKey::MarketplaceValidation);
    EXPECT_EQ(refused.error().event, "offer.transfer.image.url");
    EXPECT_EQ(refused.error().detail, "image address is not a valid URL: " + address);
  }
  EXPECT_TRUE(host.requests().empty());
}

// The page exists, so the refusal can come from the policy alone; the last line fetches the same
// address with the setting on and succeeds. The localhost address shows that the resolved address
// is judged, since its name says nothing about being public.
TEST_F(ImageFetch, LoopbackIsRefusedWithoutTheSettingBeforeAnyRequest) {
  host.reply("GET", "/a.jpg", image_reply("image/jpeg", "JPEG"));
  // By address and by a name that resolves to it.
  const std::vector<std::string> addresses = {url("/a.jpg"),
                                              "http://localhost:" + std::to_string(host.port()) + "/a.jpg"};
  for (const std::string& address : addresses) {
    auto refused = offer_image_fetch(address, ImageFetchPolicy{});
    ASSERT_FALSE(refused) << address;
    EXPECT_EQ(refused.error().key, AppErrorKey::MarketplaceValidation);
    EXPECT_EQ(refused.error().event, "offer.transfer.image.address");
    // The rest of the text depends on what the name resolves to, which may be the IPv4 or the IPv6
    // loopback address, so the start alone is compared.
    EXPECT_TRUE(refused.error().detail.starts_with("source image host is not public (")) << refused.error().detail;
  }
  EXPECT_TRUE(host.requests().empty());
  EXPECT_TRUE(offer_image_fetch(url("/a.jpg"), loopback_policy()));
}

// The fetch uses the loopback policy so that the first hop is allowed and the refusal has to come
// from the redirect's target. That setting does not open private or link-local addresses, so both
// targets are stopped there.
TEST_F(ImageFetch, EveryRedirectIsCheckedAgain) {
  host.reply("GET", "/to-private", FakeReply{302, {{"Location", "http://10.20.30.40/inner.jpg"}}, ""});
  host.reply("GET", "/to-metadata", FakeReply{301, {{"Location", "http://169.254.169.254/latest"}}, ""});
  host.reply("GET", "/to-public-copy", FakeReply{302, {{"Location", url("/b.png")}}, ""});
  host.reply("GET", "/b.png", image_reply("image/png", "PNG"));
  for (const char* path : {"/to-private", "/to-metadata"}) {
    auto refused = offer_image_fetch(url(path), loopback_policy());
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().event, "offer.transfer.image.address") << path;
  }
  // The address named is the one the redirect led to, not the host that was first asked.
  EXPECT_EQ(offer_image_fetch(url("/to-private"), loopback_policy()).error().detail,
            "source image host is not public (10.20.30.40)");
  auto followed = offer_image_fetch(url("/to-public-copy"), loopback_policy());
  ASSERT_TRUE(followed) << followed.error().detail;
  EXPECT_EQ(followed->content_type, "image/png");
  EXPECT_EQ(followed->bytes, "PNG");
}

// Parameters after the semicolon are cut off before the comparison and do not appear in the error
// either. The type itself is compared as written, so "IMAGE/PNG" fails, and an image type outside
// the accepted set, such as SVG, fails as well.
TEST_F(ImageFetch, ContentTypes) {
  struct Case {
    const char* header;
    const char* outcome;  // the type taken, or the failure's detail
  } cases[] = {
      {"image/png; charset=binary", "image/png"},
      {"image/gif", "image/gif"},
      {"image/webp", "image/webp"},
      {"image/svg+xml", "source address is not an image (image/svg+xml)"},
      {"IMAGE/PNG", "source address is not an image (IMAGE/PNG)"},
      {"text/html; charset=utf-8", "source address is not an image (text/html)"},
      {"application/json", "source address is not an image (application/json)"},
  };
  for (const auto& c : cases) {
    // Each case registers a new reply for the same path, which takes the place of the previous
    // one.
    host.reply("GET", "/x", image_reply(c.header, "bytes"));
    auto fetched = offer_image_fetch(url("/x"), loopback_policy());
    // The outcome column serves both branches. An expected refusal that passes would compare its
    // content type with an error text, and an expected success that fails would compare its error
    // with a type, so a wrong turn fails either way.
    if (fetched) {
      EXPECT_EQ(fetched->content_type, c.outcome) << c.header;
      EXPECT_EQ(fetched->bytes, "bytes");
    } else {
      EXPECT_EQ(fetched.error().key, AppErrorKey::MarketplaceValidation) << c.header;
      EXPECT_EQ(fetched.error().event, "offer.transfer.image.type");
      EXPECT_EQ(fetched.error().detail, c.outcome) << c.header;
    }
  }
}

TEST_F(ImageFetch, AnAbsentContentTypeCountsAsJpeg) {
  // There is no Content-Type line at all, and the length of 4 matches the body "JPEG", so the
  // missing header is the one unusual thing about this reply.
  RawReplyHost raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nJPEG");
  auto fetched = offer_image_fetch(raw.url(), loopback_policy());
  ASSERT_TRUE(fetched) << fetched.error().detail;
  EXPECT_EQ(fetched->content_type, "image/jpeg");
  EXPECT_EQ(fetched->bytes, "JPEG");
}

// Any 2xx status will do, even the unregistered 299. Outside that range the error names the code
// with its standard reason, or a fixed text where the code has none, as for 499.
TEST_F(ImageFetch, StatusOutside2xxFails) {
  host.reply("GET", "/gone", FakeReply{404, {}, "nope", "text/plain"});
  host.reply("GET", "/odd", FakeReply{299, {}, "x", "image/png"});
  host.reply("GET", "/teapot", FakeReply{499, {}, "", "image/png"});
  auto missing = offer_image_fetch(url("/gone"), loopback_policy());
  ASSERT_FALSE(missing);
  // A bad status has the Integration key, whereas a wrong type or size has MarketplaceValidation.
  EXPECT_EQ(missing.error().key, AppErrorKey::Integration);
  EXPECT_EQ(missing.error().event, "offer.transfer.image.response");
  EXPECT_EQ(missing.error().detail, "source image responded with 404 Not Found");
  EXPECT_TRUE(offer_image_fetch(url("/odd"), loopback_policy()));
  EXPECT_EQ(offer_image_fetch(url("/teapot"), loopback_policy()).error().detail,
            "source image responded with 499 <unknown status code>");
}

// The limit itself is allowed and one byte more is not: 20 * 1024 * 1024 is 20971520, and the
// refused body is announced as 20971521. An empty body is refused with and without a length
// header.
TEST_F(ImageFetch, SizeBounds) {
  const std::string limit(kImageFetchMaxBytes, 'i');
  struct Case {
    std::string body;
    bool chunked;
    const char* detail;  // nullptr: passes
  } cases[] = {
      {"", false, "source image has an unsupported size (0 B)"},
      {"", true, "source image has an unsupported size (0 B)"},
      {limit, false, nullptr},
      {limit, true, nullptr},
      {limit + "i", false, "source image has an unsupported size (20971521 B)"},  // by Content-Length
  };
  for (const auto& c : cases) {
    host.reply("GET", "/img", image_reply("image/jpeg", c.body, c.chunked));
    auto fetched = offer_image_fetch(url("/img"), loopback_policy());
    // The limit-sized body must pass both ways, so a chunked read must not stop at the moment the
    // limit is reached.
    if (!c.detail) {
      ASSERT_TRUE(fetched) << fetched.error().detail;
      EXPECT_EQ(fetched->bytes.size(), c.body.size());
      continue;
    }
    ASSERT_FALSE(fetched) << c.body.size();
    EXPECT_EQ(fetched.error().key, AppErrorKey::MarketplaceValidation);
    EXPECT_EQ(fetched.error().event, "offer.transfer.image.size");
    EXPECT_EQ(fetched.error().detail, c.detail);
  }
}

// Without a length the size is not known until the bytes arrive, so the bound has to be applied
// while reading. Otherwise the whole 40 MiB would be held in memory before being refused.
TEST_F(ImageFetch, AStreamWithoutLengthStopsPastTheLimit) {
  // 64 KiB chunks: the read stops at the first chunk beyond 20 MiB, long
  // before the 40 MiB the host would send.
  host.reply("GET", "/huge", image_reply("image/png", std::string(2 * kImageFetchMaxBytes, 'h'), true));
  auto fetched = offer_image_fetch(url("/huge"), loopback_policy());
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().event, "offer.transfer.image.size");
  // The figure is what had arrived: past the limit by at most one chunk.
  const std::string& detail = fetched.error().detail;
  ASSERT_TRUE(detail.starts_with("source image has an unsupported size (")) << detail;
  // stoull reads the digits after the bracket and stops at the blank before "B".
  const auto bytes = std::stoull(detail.substr(detail.find('(') + 1));
  EXPECT_GT(bytes, kImageFetchMaxBytes);
  // The bound of 1 MiB is wider than one 64 KiB chunk, so the test does not depend on how the
  // reads happen to be cut, yet it is far below the 20 MiB still to come.
  EXPECT_LT(bytes, kImageFetchMaxBytes + 1024 * 1024);
}

TEST_F(ImageFetch, BrokenConnections) {
  // Relies on nothing listening on port 1 of the loopback address, so the connection itself fails.
  // Both this and the dropped connection are Integration errors, apart from the validation errors
  // for a bad picture.
  auto unreachable = offer_image_fetch("http://127.0.0.1:1/a.jpg", loopback_policy());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().key, AppErrorKey::Integration);
  EXPECT_EQ(unreachable.error().event, "offer.transfer.image.send");
  host.reply("GET", "/dropped", FakeReply::dropped());
  auto dropped = offer_image_fetch(url("/dropped"), loopback_policy());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().key, AppErrorKey::Integration);
}

}  // namespace
}  // namespace kx::commerce
