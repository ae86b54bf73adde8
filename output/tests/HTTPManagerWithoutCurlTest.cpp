// The HTTP download engine when libcurl cannot serve it: a library that is missing, or that lacks a
// function the engine calls, is logged by name, and every download fails as a failed transfer does.
#include "output/HTTPManager.h"
// OutputTestSupport.h takes put_CustomProperty from its includer.
#include "framework/persistence/CustomProperty.h"

#include "output/HTTPStatus.h"
#include "output/tests/OutputTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace http_manager_without_curl_test {

class HTTPManagerWithoutCurlTest : public OutputFixture {};

TEST_F(HTTPManagerWithoutCurlTest, EveryDownloadFailsAndTheLogNamesTheLibrary) {
    const struct Case {
        const char* library;
        const char* logStart;
    } cases[] = {
        {"libvlm-absent-curl.so.4", "HTTP Manager: cannot load libvlm-absent-curl.so.4: "},
        {"libc.so.6", "HTTP Manager: libc.so.6 has no function curl_global_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const KVBCurlLibrary curl(c.library);
        EXPECT_FALSE(curl.Loaded());
        CKVBHTTPManager manager({}, &WaitForMultipleObjects, curl);
        ASSERT_TRUE(manager.CreateThread());
        auto record = std::make_shared<KVBHTTPUrl>();
        record->url = "http://127.0.0.1:1/page";
        manager.AddUrl(record);
        manager.Start();
        EXPECT_EQ(manager.IsIdle(), 1);
        manager.StopAll();
        manager.StopThread();
        EXPECT_EQ(record->status, KVBHTTPLoadFailureText(kKVBHTTPDownloadFailure));
        EXPECT_TRUE(record->hasDocument);
        EXPECT_EQ(record->document, "");
        ASSERT_FALSE(LoggedErrors().empty());
        EXPECT_THAT(LoggedErrors().back(), testing::AllOf(testing::StartsWith(c.logStart),
                                                          testing::EndsWith("; every HTTP download fails")));
    }
    EXPECT_EQ(LoggedErrors().size(), 2u);
}

} // namespace http_manager_without_curl_test
