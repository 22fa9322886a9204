#include <gtest/gtest.h>

#include "host/bare_app.h"
#include "host/services/notification_service.h"
#include "tests/host/private_desktop.h"

namespace {

// The reminder counts such a day as reminded; what matters is that the call
// comes back with an error instead of hanging or throwing.
TEST(NotificationService, FailsWhenNoServerOwnsTheNotificationsName) {
  ASSERT_TRUE(private_desktop::ensure());
  bare_app::BareApp app;
  host::NotificationService notifications;
  ASSERT_TRUE(notifications.init(app).ok());
  auto shown = notifications.show("Tovali Mood Tracker", "How are you feeling today?");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message.rfind("notification: Notify: ", 0), 0u) << shown.error().message;
}

}  // namespace
