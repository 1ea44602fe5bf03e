// One suite for the store interface, run against SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <thread>

#include "store/Store.h"
#include "store_testdb.h"

using namespace rd::store;

namespace {

class StoreSuite : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<rdtest::TestDatabase>(GetParam());
    RD_REQUIRE_DATABASE(*db_);
    store_ = open_store(db_->url(), "", 4);
  }

  User make_user(const std::string& mobile, const std::string& nick = "小明") {
    User u;
    u.id = "u" + mobile;
    u.mobile = mobile;
    u.nickname = nick;
    u.password_hash = "hash-" + mobile;
    u.created_ms = u.updated_ms = 1000;
    EXPECT_TRUE(store_->create_user(u));
    return u;
  }

  Item make_item(const std::string& user_id, std::int64_t score, std::int64_t at,
                 bool enabled = true) {
    Item it;
    it.user_id = user_id;
    it.base_image_url = "http://127.0.0.1/files/" + std::to_string(at) + ".jpg";
    it.description = "说点什么";
    it.num_look_score = score;
    it.is_enabled_photo = enabled;
    it.created_ms = it.updated_ms = at;
    return store_->add_item(it);
  }

  std::unique_ptr<rdtest::TestDatabase> db_;
  std::shared_ptr<Store> store_;
};

TEST_P(StoreSuite, UsersAreUniqueByMobileAndFoundByIdOrMobile) {
  auto u = make_user("13800000001");
  User twin = u;
  twin.id = "other";
  EXPECT_FALSE(store_->create_user(twin));
  auto by_id = store_->user_by_id(u.id);
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->mobile, "13800000001");
  EXPECT_EQ(by_id->nickname, "小明");
  EXPECT_EQ(by_id->user_type, "normal");
  EXPECT_FALSE(by_id->needs_new_password);
  ASSERT_TRUE(store_->user_by_mobile("13800000001"));
  EXPECT_EQ(store_->user_by_mobile("13800000001")->id, u.id);
  EXPECT_FALSE(store_->user_by_id("nobody"));
  EXPECT_FALSE(store_->user_by_mobile("13899999999"));
}

TEST_P(StoreSuite, PasswordResetFlagIsSetByOperatorAndClearedByNewPassword) {
  auto u = make_user("13800000002");
  EXPECT_FALSE(store_->mark_needs_new_password("13899999999", "old", "payment"));
  EXPECT_TRUE(store_->mark_needs_new_password(u.mobile, "oldname", "payment"));
  auto flagged = store_->user_by_id(u.id);
  EXPECT_TRUE(flagged->needs_new_password);
  EXPECT_EQ(flagged->old_username, "oldname");
  EXPECT_EQ(flagged->user_type, "payment");
  store_->set_password(u.id, "newhash", 2000);
  auto after = store_->user_by_id(u.id);
  EXPECT_FALSE(after->needs_new_password);
  EXPECT_EQ(after->password_hash, "newhash");
  EXPECT_EQ(after->updated_ms, 2000);
}

TEST_P(StoreSuite, DeviceTokensBelongToTheirLastUser) {
  auto a = make_user("13800000003");
  auto b = make_user("13800000004");
  store_->add_device(a.id, "<tok1>", "ios", 1);
  store_->add_device(a.id, "<tok2>", "ios", 1);
  store_->add_device(a.id, "<tok1>", "ios", 2);  // the same device again
  EXPECT_EQ(store_->device_tokens(a.id), (std::vector<std::string>{"<tok1>", "<tok2>"}));
  store_->add_device(b.id, "<tok2>", "ios", 3);  // the phone changed hands
  EXPECT_EQ(store_->device_tokens(a.id), (std::vector<std::string>{"<tok1>"}));
  EXPECT_EQ(store_->device_tokens(b.id), (std::vector<std::string>{"<tok2>"}));
}

TEST_P(StoreSuite, ItemsListNewestFirstByScoreByOwnerAndPage) {
  auto a = make_user("13800000005", "甲");
  auto b = make_user("13800000006", "乙");
  auto i1 = make_item(a.id, 500, 1000);
  auto i2 = make_item(b.id, 900, 2000);
  auto i3 = make_item(a.id, 700, 3000, false);
  EXPECT_GT(i1.id, 0);
  EXPECT_EQ(i2.nickname, "乙");
  EXPECT_FALSE(i3.is_enabled_photo);

  auto ids = [](const std::vector<Item>& v) {
    std::vector<std::int64_t> out;
    for (auto& i : v) out.push_back(i.id);
    return out;
  };
  ItemQuery q;
  EXPECT_EQ(ids(store_->list_items(q)), (std::vector<std::int64_t>{i3.id, i2.id, i1.id}));
  q.order = ItemOrder::Score;
  EXPECT_EQ(ids(store_->list_items(q)), (std::vector<std::int64_t>{i2.id, i3.id, i1.id}));
  q.include_disabled = false;
  EXPECT_EQ(ids(store_->list_items(q)), (std::vector<std::int64_t>{i2.id, i1.id}));
  ItemQuery own;
  own.owner_id = a.id;
  EXPECT_EQ(ids(store_->list_items(own)), (std::vector<std::int64_t>{i3.id, i1.id}));
  ItemQuery page;
  page.limit = 2;
  page.offset = 2;
  EXPECT_EQ(ids(store_->list_items(page)), (std::vector<std::int64_t>{i1.id}));
  page.offset = 4;
  EXPECT_TRUE(store_->list_items(page).empty());

  EXPECT_EQ(store_->top_item(true)->id, i2.id);
  auto got = store_->item(i1.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->description, "说点什么");
  EXPECT_EQ(got->created_ms, 1000);
  EXPECT_FALSE(store_->item(i3.id + 100));
}

TEST_P(StoreSuite, TopItemIsEmptyWithoutItemsAndSkipsHiddenOnes) {
  EXPECT_FALSE(store_->top_item(true));
  auto a = make_user("13800000007");
  auto hidden = make_item(a.id, 9000, 1, false);
  auto shown = make_item(a.id, 10, 2, true);
  EXPECT_EQ(store_->top_item(true)->id, hidden.id);
  EXPECT_EQ(store_->top_item(false)->id, shown.id);
}

TEST_P(StoreSuite, VotesMoveScoreAndCounters) {
  auto a = make_user("13800000008");
  auto it = make_item(a.id, 120, 1);
  auto liked = store_->vote(it.id, true, 5);
  ASSERT_TRUE(liked);
  EXPECT_EQ(liked->num_look_score, 220);
  EXPECT_EQ(liked->num_like, 1);
  EXPECT_EQ(liked->updated_ms, 5);
  store_->vote(it.id, false, 6);
  auto disliked = store_->vote(it.id, false, 7);
  EXPECT_EQ(disliked->num_look_score, 20);
  EXPECT_EQ(disliked->num_like, 1);
  EXPECT_EQ(disliked->num_dislike, 2);
  store_->vote(it.id, false, 8);
  EXPECT_EQ(store_->item(it.id)->num_look_score, -80);  // scores may go below zero
  EXPECT_FALSE(store_->vote(it.id + 1, true, 9));
}

TEST_P(StoreSuite, CommentsRaiseCountsAndUnreadAndListNewestFirst) {
  auto owner = make_user("13800000009", "主人");
  auto guest = make_user("13800000010", "客人");
  auto it = make_item(owner.id, 100, 1);
  auto c1 = store_->add_comment(it.id, guest.id, "好看", 10);
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->owner_id, owner.id);
  EXPECT_EQ(c1->owner_unread, 1);
  EXPECT_EQ(c1->comment.nickname, "客人");
  EXPECT_EQ(c1->comment.text, "好看");
  EXPECT_EQ(c1->comment.item_id, it.id);
  auto c2 = store_->add_comment(it.id, guest.id, "真好看", 11);
  EXPECT_EQ(c2->owner_unread, 2);
  EXPECT_EQ(store_->item(it.id)->num_comments, 2);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 2);
  EXPECT_FALSE(store_->add_comment(it.id + 1, guest.id, "没有", 12));

  auto list = store_->list_comments(it.id, 0, 10);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, "真好看");
  EXPECT_EQ(list[1].text, "好看");
  EXPECT_EQ(store_->list_comments(it.id, 1, 10).size(), 1u);
  EXPECT_TRUE(store_->list_comments(it.id, 2, 10).empty());

  store_->clear_unread(owner.id);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 0);
}

TEST_P(StoreSuite, OnlyTheOwnerRemovesAnItemAndItsCommentsGoWithIt) {
  auto owner = make_user("13800000011");
  auto other = make_user("13800000012");
  auto it = make_item(owner.id, 100, 1);
  store_->add_comment(it.id, other.id, "评论一下", 2);
  Item removed;
  EXPECT_EQ(store_->remove_item(it.id, other.id, &removed), RemoveResult::NotOwner);
  EXPECT_TRUE(store_->item(it.id));
  EXPECT_EQ(store_->remove_item(it.id, owner.id, &removed), RemoveResult::Removed);
  EXPECT_EQ(removed.base_image_url, it.base_image_url);
  EXPECT_FALSE(store_->item(it.id));
  EXPECT_TRUE(store_->list_comments(it.id, 0, 10).empty());
  EXPECT_EQ(store_->remove_item(it.id, owner.id, &removed), RemoveResult::NoSuchItem);
}

TEST_P(StoreSuite, ConcurrentVotesAndCommentsAreAllCounted) {
  auto owner = make_user("13800000013");
  auto it = make_item(owner.id, 0, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        store_->vote(it.id, true, 2);
        if (i % 5 == 0) store_->add_comment(it.id, owner.id, "并发" + std::to_string(t), 3);
      }
    });
  for (auto& th : threads) th.join();
  auto after = store_->item(it.id);
  EXPECT_EQ(after->num_look_score, 20000);
  EXPECT_EQ(after->num_like, 200);
  EXPECT_EQ(after->num_comments, 40);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 40);
}

TEST_P(StoreSuite, ReopeningKeepsDataAndSchema) {
  auto u = make_user("13800000014");
  auto it = make_item(u.id, 42, 1);
  store_.reset();
  store_ = open_store(db_->url(), "", 2);  // migrations run again and find nothing to do
  EXPECT_EQ(store_->item(it.id)->num_look_score, 42);
  EXPECT_TRUE(store_->user_by_mobile("13800000014"));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreSuite, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(StoreOpen, RejectsUnknownUrlsAndUnreachableServers) {
  EXPECT_THROW(open_store("mysql://x", "", 1), Error);
  try {
    open_store("postgresql://rongdian:secret@127.0.0.1:1/none", "", 1);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("cannot connect"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("secret"), std::string::npos) << "the password leaked: " << msg;
  }
  EXPECT_THROW(open_store("sqlite:/proc/no/such/place/x.db", "", 1), Error);
}

}  // namespace
