// The backend client against velmor-test-backend over real TLS on loopback, with certificates made
// by openssl when the test runs.
#include "core/api.h"

#include "backend/await.h"
#include "backend/test_backend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>

namespace velmor {
namespace {

using test::await;
using test::TestBackend;
using Json = nlohmann::ordered_json;

// The tests compare these sentences with the client's messages character for character, so a
// changed wording in the client has to be repeated here. Some of them also stand as literals in
// the application state's tests.
const QString kBadCode = QString::fromUtf8("کد اشتراک درست نیست.");
const QString kNoSession = QString::fromUtf8("ورود انجام نشد. دوباره امتحان کن.");
const QString kBadProfile = QString::fromUtf8("جواب سرور نامعتبر بود. کمی بعد دوباره امتحان کن.");
const QString kNotBuilt = QString::fromUtf8("نسخه‌ی برنامه درست ساخته نشده. از پشتیبانی نسخه‌ی جدید بگیرید.");
const QString kSessionExpired = QString::fromUtf8("ورودت منقضی شده. دوباره کد اشتراک رو وارد کن.");
const QString kTooMany = QString::fromUtf8("تلاش زیاد بود. چند دقیقه بعد دوباره امتحان کن.");
const QString kNoAnswer = QString::fromUtf8("سرور جواب نداد. کمی بعد دوباره امتحان کن.");
const QString kTls = QString::fromUtf8("اتصال امن برقرار نشد. اگه از وای‌فای عمومی استفاده می‌کنی، اینترنت رو عوض کن.");
const QString kTimeout = QString::fromUtf8("اینترنت کنده یا قطعه. دوباره امتحان کن.");
const QString kNoConnection = QString::fromUtf8("به سرور وصل نشد. اینترنتت رو چک کن.");
// Carries the same text as kBadProfile. The two names tell a reader which case a row means, a body
// that is not JSON or JSON that is no profile, but a comparison cannot tell them apart.
const QString kBadJson = QString::fromUtf8("جواب سرور نامعتبر بود. کمی بعد دوباره امتحان کن.");

// Used both as the body the backend sends and, through Profile::fromJson, as the expected value.
// It holds exactly one server, which the test with three parallel requests relies on when it adds
// up server counts.
const Json kProfileJson = Json::parse(R"({"name":"Pro","days_left":12,"total_days":30,"servers":[
  {"id":"tr1","host":"tr1.example.net","port":443,"outbound":{"type":"vless","tag":"tr1"}}]})");

// The callers here start the backend before they call this, because the address contains the port
// it listens on. One value sets both limits, so a short timeout also has to leave room for the TLS
// handshake: the stalled rows give it 400 ms.
ApiSettings settingsFor(const TestBackend& backend, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ApiSettings s;
  s.baseAddress = backend.baseAddress();
  s.roots = test::sharedTestCerts().caRoots();
  s.timeout = timeout;
  s.connectTimeout = timeout;
  return s;
}

// What a call ended with: a value, an ApiException, or some other error.
struct Outcome {
  // At most one of ok and otherError is true. With both false the call ended in an ApiException,
  // and only then are message and sessionInvalid filled in.
  bool ok = false;
  QString message;
  bool sessionInvalid = false;
  bool otherError = false;
};

// Turns a throwing call into a value, so that a test can check the kind of failure as well as its
// text. ok is set only after the call has returned. Something thrown that is neither an
// ApiException nor a std::exception is not caught here and reaches the test framework.
template <typename F>
Outcome outcomeOf(F call) {
  Outcome o;
  try {
    call();
    o.ok = true;
  } catch (const ApiException& e) {
    o.message = e.message();
    o.sessionInvalid = e.sessionInvalid();
  } catch (const std::exception&) {
    o.otherError = true;
  }
  return o;
}

// Checks all four fields, so a success or an error of another type fails here even if an empty
// message was expected. The texts are converted to std::string so that a mismatch prints readably.
void expectApiError(const Outcome& o, const QString& message, bool sessionInvalid) {
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.otherError);
  EXPECT_EQ(o.message.toStdString(), message.toStdString());
  EXPECT_EQ(o.sessionInvalid, sessionInvalid);
}

enum class Op { login, profile };

// Rows are filled by position and the flags at the end are easy to mix up. For example, "kTimeout,
// false, true" means the session stays valid and the row stalls, while "false, false, false, true"
// sets breaks.
struct Row {
  const char* name;
  Op op;
  Json answer;  // the script's answer for the endpoint
  QString message;  // empty: the call succeeds
  bool sessionInvalid = false;
  bool stall = false;  // run with a short limit
  bool otherError = false;  // fails, but not with an ApiException
  bool breaks = false;  // the connection ends without an answer; Qt then sends the request again
};

class ApiMessageTable : public ::testing::TestWithParam<Row> {};

TEST_P(ApiMessageTable, AnswerBecomesResultOrMessage) {
  const Row& row = GetParam();
  TestBackend backend;
  // Only the endpoint under test gets an answer. The key is picked from the operation, so each row
  // describes one request and one reply.
  backend.setScript({{row.op == Op::login ? "login" : "profile", row.answer}});
  backend.start();
  // Stalled rows delay the head or body by 5000 ms against a limit of 400 ms; other rows get 10 s,
  // so that a slow machine does not turn their answer into a time-out.
  ApiClient client(settingsFor(backend, row.stall ? std::chrono::milliseconds(400) : std::chrono::seconds(10)));

  QElapsedTimer clock;
  clock.start();
  // Only the optional that belongs to the row's operation gets a value, which lets the success
  // branch below check whichever result there is without asking for the operation again.
  std::optional<Profile> profile;
  std::optional<QString> session;
  const Outcome o = outcomeOf([&] {
    if (row.op == Op::login) {
      session = await(client.login(QStringLiteral("ABCDEF12"), QStringLiteral("0123456789abcdef0123456789abcdef")));
    } else {
      profile = await(client.profile(QStringLiteral("s-1")));
    }
  });

  // This has to be asked before the empty message is: the MessageNotText row has no message either
  // and would otherwise be taken for a row that must succeed.
  if (row.otherError) {
    EXPECT_TRUE(o.otherError);
  } else if (row.message.isEmpty()) {
    ASSERT_TRUE(o.ok) << o.message.toStdString();
    if (profile) {
      EXPECT_EQ(*profile, Profile::fromJson(kProfileJson));
    }
    if (session) {
      EXPECT_EQ(*session, QStringLiteral("s-new"));
    }
  } else {
    expectApiError(o, row.message, row.sessionInvalid);
  }
  if (row.stall) {
    // The bound lies between the 400 ms limit and the 5000 ms delay, with room for a loaded
    // machine. Finishing below it shows that the limit ended the call and not the late answer.
    EXPECT_LT(clock.elapsed(), 2500) << "gave up late";
  }
  if (row.breaks) {
    // The number of repeated sends is Qt's choice, so only the lower bound is checked. The other
    // rows must reach the backend exactly once, which also shows that the client does not retry a
    // failed status by itself.
    EXPECT_GE(backend.requests().size(), 1u);
  } else {
    EXPECT_EQ(backend.requests().size(), 1u);
  }
}

// A message of the backend's own. The rows with status 401, 403 and 500 expect it to replace the
// client's sentence, while the 429 row sends it and still expects kTooMany.
const Json msg = {{"message", "پیام خود سرور"}};

// The rows fix an order of decisions. The body is parsed before the status is looked at, so a 401
// with "<html>" gives kBadJson and leaves the session valid. A 401 or 403 marks the session
// invalid, for a login too. A null message counts as absent, but a number there ends in an error
// that is no ApiException. The redirect points at port 1, so following it would give
// kNoConnection; the expected kNoAnswer shows that the 302 itself was judged.
INSTANTIATE_TEST_SUITE_P(
    OverTls, ApiMessageTable,
    ::testing::Values(
        Row{"ProfileOk", Op::profile, {{"status", 200}, {"body", kProfileJson}}, {}},
        Row{"LoginOk", Op::login, {{"status", 200}, {"body", {{"session", "s-new"}}}}, {}},
        Row{"LoginCreated", Op::login, {{"status", 201}, {"body", {{"session", "s-new"}}}}, {}},
        Row{"Unauthorized", Op::profile, {{"status", 401}}, kSessionExpired, true},
        Row{"UnauthorizedOwnMessage", Op::profile, {{"status", 401}, {"body", msg}}, QString::fromUtf8("پیام خود سرور"), true},
        Row{"Forbidden", Op::profile, {{"status", 403}, {"raw", ""}}, kSessionExpired, true},
        Row{"ForbiddenOwnMessage", Op::login, {{"status", 403}, {"body", msg}}, QString::fromUtf8("پیام خود سرور"), true},
        Row{"TooManyIgnoresOwnMessage", Op::login, {{"status", 429}, {"body", msg}}, kTooMany},
        Row{"ServerErrorOwnMessage", Op::profile, {{"status", 500}, {"body", msg}}, QString::fromUtf8("پیام خود سرور")},
        Row{"ServerError", Op::profile, {{"status", 500}}, kNoAnswer},
        Row{"UnauthorizedNullMessage", Op::profile, {{"status", 401}, {"body", {{"message", nullptr}}}}, kSessionExpired, true},
        Row{"ServerErrorNullMessage", Op::login, {{"status", 500}, {"body", {{"message", nullptr}}}}, kNoAnswer},
        Row{"NotFound", Op::login, {{"status", 404}, {"body", Json::object()}}, kNoAnswer},
        Row{"RedirectIsNotFollowed", Op::profile,
            {{"status", 302}, {"raw", ""}, {"raw_response", "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/\r\n"
                                                            "Content-Length: 0\r\n\r\n"}},
            kNoAnswer},
        Row{"ProfileEmptyBody", Op::profile, {{"status", 200}, {"raw", ""}}, kBadProfile},
        Row{"LoginEmptyBody", Op::login, {{"status", 200}, {"raw", ""}}, kNoSession},
        Row{"ArrayBodyIsEmptyObject", Op::login, {{"status", 200}, {"body", Json::array({{{"session", "s"}}})}}, kNoSession},
        Row{"ProfileArrayBody", Op::profile, {{"status", 200}, {"body", Json::array()}}, kBadProfile},
        Row{"ProfileDoesNotParse", Op::profile, {{"status", 200}, {"body", {{"servers", Json::array({{{"id", "x"}}})}}}}, kBadProfile},
        Row{"InvalidJson", Op::profile, {{"status", 200}, {"raw", "{\"name\": "}}, kBadJson},
        Row{"NumberOutOfRange", Op::profile, {{"status", 200}, {"raw", "{\"days_left\": 1e999}"}}, kBadJson},
        Row{"InvalidJsonBeatsStatus", Op::profile, {{"status", 401}, {"raw", "<html>"}}, kBadJson},
        Row{"SessionEmptyText", Op::login, {{"status", 200}, {"body", {{"session", ""}}}}, kNoSession},
        Row{"SessionNumber", Op::login, {{"status", 200}, {"body", {{"session", 7}}}}, kNoSession},
        Row{"HeadStalls", Op::profile, {{"status", 200}, {"body", kProfileJson}, {"delay_ms", 5000}}, kTimeout, false, true},
        Row{"BodyStalls", Op::profile, {{"status", 200}, {"body", kProfileJson}, {"body_delay_ms", 5000}}, kTimeout, false, true},
        Row{"ClosedWithoutAnswer", Op::profile, {{"close", true}}, kNoConnection, false, false, false, true},
        Row{"NotHttp", Op::login, {{"raw_response", "SSH-2.0-nothing here\r\n\r\n"}}, kNoConnection, false, false, false, true},
        Row{"MessageNotText", Op::profile, {{"status", 401}, {"body", {{"message", 5}}}}, {}, false, false, true}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// The backend presents a certificate from the second test root while the client is given the
// first. The failure must come during the handshake: an empty request list means the session in
// the authorization header never left the client.
TEST(ApiTls, CertificateFromAnotherRootIsRefused) {
  TestBackend backend;
  backend.setScript({{"profile", {{"status", 200}, {"body", kProfileJson}}}});
  TestBackend::Options options;
  options.otherRoot = true;
  backend.start(options);
  ApiClient client(settingsFor(backend));
  expectApiError(outcomeOf([&] { await(client.profile(QStringLiteral("s-1"))); }), kTls, false);
  EXPECT_TRUE(backend.requests().empty()) << "a request went out over a refused connection";
}

// Puts the test root into this process's view of the system's root folder (a private mount
// namespace, gone with the process), so that any use of the system's roots would trust the backend.
bool testRootIsASystemRoot(const QString& folder) {
  test::makeRootFolder(test::sharedTestCerts().caCert, folder);
  // Needs a privilege that ordinary users and many containers lack. A refusal is reported as
  // false, and the calling test is then skipped instead of failed.
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Must come before the bind mount. Without it the new namespace could still share mount events
  // with the one it was copied from, and the change to the certificate folder would show up on the
  // host.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount(folder.toLocal8Bit().constData(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) == 0;
}

TEST(ApiTls, SystemRootsAreNeverTrusted) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  if (!testRootIsASystemRoot(folder.path())) GTEST_SKIP() << "no private mount namespace here";
  // Makes sure the set-up took effect. If the test root were missing from the system's list, the
  // refusals below would happen anyway and prove nothing.
  ASSERT_TRUE(QSslConfiguration::systemCaCertificates().contains(test::sharedTestCerts().caRoots().at(0)));

  TestBackend backend;
  backend.setScript({{"profile", {{"status", 200}, {"body", kProfileJson}}}});
  backend.start();
  ApiSettings shipped = settingsFor(backend);
  // With no roots given, the client has to fall back on a list of its own. The expected TLS error
  // shows that this list is not the system's, which contains the backend's root at this point.
  shipped.roots.reset();
  ApiSettings unrelated = settingsFor(backend);
  unrelated.roots = test::sharedTestCerts().otherCaRoots();
  for (const ApiSettings& s : {shipped, unrelated}) {
    ApiClient client(s);
    expectApiError(outcomeOf([&] { await(client.profile(QStringLiteral("s-1"))); }), kTls, false);
  }
  EXPECT_TRUE(backend.requests().empty());
}

// Pins the number, the order and the common names of the roots built into the client, so adding,
// removing or reordering one needs a change here.
TEST(ApiTls, ShippedRootsAreTheTwoIsrgRoots) {
  const QList<QSslCertificate> roots = ApiSettings::shippedRoots();
  ASSERT_EQ(roots.size(), 2);
  EXPECT_EQ(roots[0].subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("ISRG Root X1")});
  EXPECT_EQ(roots[1].subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("ISRG Root X2")});
}

TEST(ApiSocket, NothingListening) {
  ApiSettings s;
  // Nothing listens on the port, so the kernel refuses the connection at once. That has to read as
  // a missing connection, not as a time-out.
  s.baseAddress = QStringLiteral("https://127.0.0.1:%1").arg(test::unusedPort());
  s.roots = test::sharedTestCerts().caRoots();
  ApiClient client(s);
  expectApiError(outcomeOf([&] { await(client.profile(QStringLiteral("s-1"))); }), kNoConnection, false);
}

// A peer that accepts the TCP connection and then says nothing, so the TLS handshake never ends.
TEST(ApiSocket, SilentPeerHitsTheShorterLimit) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  // Keeps the accepted sockets open, because closing one would end the handshake early. A pending
  // socket is a child of its server, so this vector must be declared after the server: it is then
  // destroyed first, and the server does not delete the same sockets again.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.emplace_back(s);
  });
  struct Case {
    int connectMs, stepMs;
    QString message;
  };
  // Whichever limit is shorter decides the sentence. With 300 ms to connect and 5000 ms per step
  // the call ends as kNoConnection; with the numbers swapped it ends as kTimeout. The unfinished
  // TLS handshake therefore counts against both.
  for (const Case& c : {Case{300, 5000, kNoConnection}, Case{5000, 300, kTimeout}}) {
    SCOPED_TRACE(c.connectMs);
    ApiSettings s;
    s.baseAddress = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
    s.roots = test::sharedTestCerts().caRoots();
    s.connectTimeout = std::chrono::milliseconds(c.connectMs);
    s.timeout = std::chrono::milliseconds(c.stepMs);
    ApiClient client(s);
    QElapsedTimer clock;
    clock.start();
    expectApiError(outcomeOf([&] { await(client.login(QStringLiteral("ABCDEF12"), QStringLiteral("d"))); }), c.message, false);
    EXPECT_LT(clock.elapsed(), 2500);
  }
}

// Once the connection stands, only the step limits apply: a slow answer is a time-out, never a
// connection failure.
TEST(ApiSocket, ConnectionLimitEndsOnceConnected) {
  TestBackend backend;
  // The answer comes after 8000 ms, later than both limits. A connection limit still running after
  // the handshake would end the call at 1500 ms with kNoConnection; the expected kTimeout can only
  // come from the 2500 ms step limit.
  backend.setScript({{"profile", {{"body", kProfileJson}, {"delay_ms", 8000}}}});
  backend.start();
  ApiSettings s = settingsFor(backend);
  // The handshake must fit inside the connection limit even on a loaded machine under ASan.
  s.connectTimeout = std::chrono::milliseconds(1500);
  s.timeout = std::chrono::milliseconds(2500);
  ApiClient client(s);
  expectApiError(outcomeOf([&] { await(client.profile(QStringLiteral("s"))); }), kTimeout, false);
}

TEST(ApiRequests, LoginSendsTrimmedCodeAndDeviceInTheirOrder) {
  TestBackend backend;
  backend.setScript({{"login", {{"body", {{"session", "s-new"}}}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  // The blanks, tab and line break around the code must be gone from the body below, while the
  // dashes and the letter case inside it stay.
  EXPECT_EQ(await(client.login(QStringLiteral("  \tABC-123-xyz \n"), QStringLiteral("00ff00ff00ff00ff00ff00ff00ff00ff"))),
            QStringLiteral("s-new"));

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/app/login");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("user-agent"), "VelmorGaming");
  EXPECT_EQ(r.header("authorization"), std::nullopt);
  // Compared as text and not as parsed JSON, so the order of the keys counts too. The platform,
  // version and flavor are literals, and a change to any of them in the client has to be made here
  // as well.
  EXPECT_EQ(r.body, R"({"code":"ABC-123-xyz","device_id":"00ff00ff00ff00ff00ff00ff00ff00ff","platform":"windows",)"
                    R"("version":"1.0.0","flavor":"full"})");
}

TEST(ApiRequests, ProfileAndLogoutCarryTheSessionAndNoBody) {
  TestBackend backend;
  // The session ends in a two-byte UTF-8 character, and the backend is told to require exactly
  // these bytes. The profile call succeeding shows that the header carries the session as UTF-8.
  backend.setScript({{"profile", {{"body", kProfileJson}, {"require_session", "s-\xd8\xb3"}}}, {"logout", {{"raw", ""}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  EXPECT_EQ(await(client.profile(QString::fromUtf8("s-\xd8\xb3"))), Profile::fromJson(kProfileJson));
  await(client.logout(QStringLiteral("s-2")));

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/app/profile");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/api/app/logout");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer s-2");
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("accept"), "application/json");
    // Holds for the logout as well, although it is a POST: with no body there is no content type
    // to declare.
    EXPECT_EQ(r.header("content-type"), std::nullopt);
    EXPECT_EQ(r.body, "");
  }
}

TEST(ApiRequests, CodeLengthIsCheckedBeforeAnyRequest) {
  TestBackend backend;
  backend.setScript({{"login", {{"body", {{"session", "s"}}}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  const QString device = QStringLiteral("d");
  // Length is measured after trimming: "  ABCDE  " counts as 5 and the six blanks as 0. Together
  // with the accepted lengths 6 and 128 below, this fixes the range at 6 to 128 inclusive.
  for (const QString& bad : {QStringLiteral("  ABCDE  "), QString(129, 'x'), QStringLiteral("      ")}) {
    expectApiError(outcomeOf([&] { await(client.login(bad, device)); }), kBadCode, false);
  }
  EXPECT_TRUE(backend.requests().empty());
  for (const QString& good : {QStringLiteral(" ABCDEF "), QString(128, 'x')}) {
    EXPECT_EQ(await(client.login(good, device)), QStringLiteral("s"));
  }
  ASSERT_EQ(backend.requests().size(), 2u);
  EXPECT_EQ(backend.requests()[0].json().value()["code"], "ABCDEF");
}

TEST(ApiRequests, LogoutNeverFails) {
  TestBackend backend;
  // The numeric message makes the client fail with an error that is no ApiException, as the
  // MessageNotText row shows, so the logout has to swallow that kind too. After the backend has
  // stopped, the connection failure must be swallowed as well.
  backend.setScript({{"logout", {{"status", 500}, {"body", {{"message", 1}}}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  EXPECT_NO_THROW(await(client.logout(QStringLiteral("s"))));
  backend.stop();
  EXPECT_NO_THROW(await(client.logout(QStringLiteral("s"))));
}

TEST(ApiRequests, SeveralRequestsInFlightOverOneClient) {
  TestBackend backend;
  backend.setScript({{"profile", {{"body", kProfileJson}, {"delay_ms", 200}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  // The coroutine reaches its captures through this closure, which therefore has to stay alive
  // across each suspension; the named variable sees to that.
  auto both = [&]() -> QCoro::Task<int> {
    // A task begins to run when it is created, so the three requests are on their way before the
    // first co_await. The 200 ms delay keeps them open together.
    auto a = client.profile(QStringLiteral("a"));
    auto b = client.profile(QStringLiteral("b"));
    auto c = client.profile(QStringLiteral("c"));
    const Profile pa = co_await std::move(a);
    const Profile pb = co_await std::move(b);
    const Profile pc = co_await std::move(c);
    co_return static_cast<int>(pa.servers.size() + pb.servers.size() + pc.servers.size());
  };
  EXPECT_EQ(await(both()), 3);
  EXPECT_EQ(backend.requests().size(), 3u);
}

TEST(ApiAddress, BaseAddressRules) {
  TestBackend backend;
  backend.setScript({{"profile", {{"body", kProfileJson}}}});
  backend.start();
  struct Case {
    QString base;
    bool reaches;
  };
  // The trailing slash must not lead to a doubled one in the path, which is checked at the end.
  // The plain http address names the backend's real port, so its rejection comes from the scheme
  // and not from a dead address.
  for (const Case& c : {Case{QString(), false}, Case{backend.baseAddress() + "/", true},
                        Case{QStringLiteral("http://127.0.0.1:%1").arg(backend.port()), false},
                        Case{QStringLiteral("https://"), false}}) {
    SCOPED_TRACE(c.base.toStdString());
    ApiSettings s = settingsFor(backend);
    s.baseAddress = c.base;
    ApiClient client(s);
    const Outcome o = outcomeOf([&] { await(client.profile(QStringLiteral("s"))); });
    if (c.reaches) {
      EXPECT_TRUE(o.ok) << o.message.toStdString();
    } else {
      expectApiError(o, kNotBuilt, false);
      expectApiError(outcomeOf([&] { await(client.login(QStringLiteral("ABCDEF12"), QStringLiteral("d"))); }), kNotBuilt, false);
      EXPECT_NO_THROW(await(client.logout(QStringLiteral("s"))));
    }
  }
  // One request in total, the profile call of the address with the slash. The rejected addresses
  // sent nothing, not even for login and logout.
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].path, "/api/app/profile");
}

TEST(ApiAddress, DefaultBuildHasNoAddress) {
  EXPECT_EQ(ApiClient().baseAddress(), ApiSettings::builtInBaseAddress());
}

TEST(ApiTestBackend, AnswerListsAdvanceAndANewScriptStartsOver) {
  TestBackend backend;
  backend.setScript({{"profile", Json::array({{{"status", 500}}, {{"body", kProfileJson}}})}});
  backend.start();
  ApiClient client(settingsFor(backend));
  const QString s = QStringLiteral("s");
  expectApiError(outcomeOf([&] { await(client.profile(s)); }), kNoAnswer, false);
  EXPECT_NO_THROW(await(client.profile(s)));
  EXPECT_NO_THROW(await(client.profile(s)));  // the last answer repeats

  backend.setScript({{"profile", Json::array({{{"status", 401}}, {{"body", kProfileJson}}})}});
  expectApiError(outcomeOf([&] { await(client.profile(s)); }), kSessionExpired, true);
  // Three requests under the first script and one under the second: a new script restarts the
  // answer list but keeps the record of requests.
  EXPECT_EQ(backend.requests().size(), 4u);
}

TEST(ApiTestBackend, ProfileFileActsLikeAWorkingBackendOnAFixedPort) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile f(dir.filePath(QStringLiteral("profile.json")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(kProfileJson.dump()));
  // Writes the buffered bytes out, so that the backend started below reads the whole document.
  f.close();

  TestBackend backend;
  TestBackend::Options options;
  options.profileFile = f.fileName();
  options.port = test::unusedPort();
  backend.start(options);
  EXPECT_EQ(backend.port(), options.port);

  ApiClient client(settingsFor(backend));
  const QString session = await(client.login(QStringLiteral("any-code-123"), QStringLiteral("d")));
  EXPECT_EQ(await(client.profile(session)), Profile::fromJson(kProfileJson));
  // In this mode the backend remembers the session it handed out at login and answers a different
  // one as expired.
  expectApiError(outcomeOf([&] { await(client.profile(QStringLiteral("stale"))); }), kSessionExpired, true);
  EXPECT_NO_THROW(await(client.logout(session)));
}

TEST(ApiTestBackend, RefusesToStartWithoutCertificate) {
  QProcess p;
  // The program is run directly, without the TestBackend wrapper, since the wrapper would bring
  // certificates along. The error belongs on stderr; stdout has to stay empty.
  p.start(test::testBackendProgram(), {QStringLiteral("--port"), QStringLiteral("0")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().startsWith("error: ")) << "no error line";
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList logged;
void keep(QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; }

TEST(ApiRequests, NeitherCodeNorSessionIsLogged) {
  TestBackend backend;
  backend.setScript({{"login", {{"body", {{"session", "sess-SECRET-42"}}}}},
                     {"profile", {{"status", 401}}},
                     {"logout", {{"status", 500}}}});
  backend.start();
  ApiClient client(settingsFor(backend));
  qInstallMessageHandler(keep);
  // Both the code and the session returned for it contain "SECRET", so one search finds either in
  // a log line. The rejected profile call and the failed logout follow because error paths are
  // where such values tend to be logged.
  const QString session = await(client.login(QStringLiteral("CODE-SECRET-7"), QStringLiteral("d")));
  outcomeOf([&] { await(client.profile(session)); });
  await(client.logout(session));
  // Passing null restores Qt's default handler. Without it, messages of later tests would go on
  // collecting in the list and not be printed.
  qInstallMessageHandler(nullptr);
  for (const QString& line : logged) {
    EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
  }
}

}  // namespace
}  // namespace velmor
