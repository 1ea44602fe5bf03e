// One suite for the store interface, run against SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <thread>

#include "store/Store.h"
#include "store_testdb.h"

using namespace rd::store;

namespace rd::store::sql {
std::string schema_v1(const std::string& id_column, const std::string& integer);
std::string schema_v2(const std::string& id_column, const std::string& integer);
}  // namespace rd::store::sql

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
    it.photo_key = std::to_string(at) + ".jpg";
    it.base_image_url = "http://127.0.0.1/files/" + it.photo_key;
    it.description = "说点什么";
    it.num_look_score = score;
    it.is_enabled_photo = enabled;
    it.created_ms = it.updated_ms = at;
    auto added = store_->add_item(it);
    EXPECT_TRUE(added);
    return added.value_or(Item{});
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

  // An account keeps its most recently bound tokens; the oldest go.
  const int n = Store::kMaxDevicesPerUser;
  for (int i = 0; i < n + 5; ++i)
    store_->add_device(b.id, "<b" + std::to_string(100 + i) + ">", "ios", 10 + i);
  auto kept = store_->device_tokens(b.id);
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(kept.front(), "<b105>");
  EXPECT_EQ(kept.back(), "<b" + std::to_string(100 + n + 4) + ">");
  EXPECT_EQ(store_->device_tokens(a.id), (std::vector<std::string>{"<tok1>"}));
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

TEST_P(StoreSuite, VotesMoveScoreAndCountersOncePerUser) {
  auto a = make_user("13800000008");
  auto b = make_user("13800000015");
  auto c = make_user("13800000016");
  auto it = make_item(a.id, 120, 1);
  auto liked = store_->vote(it.id, b.id, true, 5);
  ASSERT_EQ(liked.result, VoteResult::Counted);
  EXPECT_EQ(liked.item->num_look_score, 220);
  EXPECT_EQ(liked.item->num_like, 1);
  EXPECT_EQ(liked.item->updated_ms, 5);

  // The same vote again changes nothing.
  EXPECT_EQ(store_->vote(it.id, b.id, true, 6).result, VoteResult::Repeated);
  EXPECT_EQ(store_->item(it.id)->num_look_score, 220);
  EXPECT_EQ(store_->item(it.id)->num_like, 1);

  // A dislike after one's like replaces it, and a like after one's dislike;
  // a dislike raises the like count too, as the app shows it.
  auto changed = store_->vote(it.id, b.id, false, 7);
  ASSERT_EQ(changed.result, VoteResult::Changed);
  EXPECT_EQ(changed.item->num_look_score, 20);
  EXPECT_EQ(changed.item->num_like, 1);
  EXPECT_EQ(changed.item->num_dislike, 1);
  EXPECT_EQ(store_->vote(it.id, b.id, false, 8).result, VoteResult::Repeated);
  auto back = store_->vote(it.id, b.id, true, 9);
  ASSERT_EQ(back.result, VoteResult::Changed);
  EXPECT_EQ(back.item->num_look_score, 220);
  EXPECT_EQ(back.item->num_like, 1);
  EXPECT_EQ(back.item->num_dislike, 0);

  // Others vote on their own.
  auto first_dislike = store_->vote(it.id, c.id, false, 10);
  EXPECT_EQ(first_dislike.item->num_look_score, 120);
  EXPECT_EQ(first_dislike.item->num_like, 2);
  EXPECT_EQ(first_dislike.item->num_dislike, 1);
  EXPECT_EQ(store_->vote(it.id, a.id, false, 11).item->num_look_score, 20);
  EXPECT_EQ(store_->vote(it.id, c.id, true, 12).item->num_look_score, 220);
  EXPECT_EQ(store_->vote(it.id + 100, b.id, true, 13).result, VoteResult::NoSuchItem);
  // A vote as a person casts it is refused on his own photo and for an
  // account that does not exist.
  EXPECT_EQ(store_->cast_vote(it.id, a.id, true, 13).result, VoteResult::OwnPhoto);
  EXPECT_EQ(store_->cast_vote(it.id, "nobody", true, 13).result, VoteResult::NoSuchUser);
  EXPECT_EQ(store_->cast_vote(it.id + 100, b.id, true, 13).result, VoteResult::NoSuchItem);
  EXPECT_EQ(store_->cast_vote(it.id, c.id, false, 13).item->num_look_score, 20);

  // A removed item's votes go with it.
  RemovedItem removed;
  ASSERT_EQ(store_->remove_item(it.id, a.id, &removed), RemoveResult::Removed);
  EXPECT_EQ(store_->vote(it.id, b.id, true, 14).result, VoteResult::NoSuchItem);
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
  // Kept as written, whatever its characters.
  const std::string odd = "真好看\"{a,b}\\😀";
  auto c2 = store_->add_comment(it.id, guest.id, odd, 11);
  EXPECT_EQ(c2->owner_unread, 2);
  EXPECT_EQ(c2->comment.text, odd);
  // The owner's own comment counts on the item but is nothing unread for him.
  auto own = store_->add_comment(it.id, owner.id, "谢谢", 12);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->owner_unread, 2);
  EXPECT_EQ(store_->item(it.id)->num_comments, 3);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 2);
  EXPECT_FALSE(store_->add_comment(it.id + 1, guest.id, "没有", 12));
  EXPECT_FALSE(store_->add_comment(it.id, "nobody", "没有", 12));

  auto list = store_->list_comments(it.id, 0, 10);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].text, "谢谢");
  EXPECT_EQ(list[1].text, odd);
  EXPECT_EQ(list[2].text, "好看");
  EXPECT_EQ(store_->list_comments(it.id, 2, 10).size(), 1u);
  EXPECT_TRUE(store_->list_comments(it.id, 3, 10).empty());

  // The owner's devices that may get pushes keep one each, the newest
  // `keep`; none for his own comment.
  store_->add_device(owner.id, "phone", "ios", 1);
  store_->add_device(owner.id, "tablet", "ios", 1);
  CommentPush push;
  push.device_pattern = "^ph";
  push.alert_joiner = " 说：";
  push.keep = 1;
  for (int i = 0; i < 2; ++i) {
    auto pushed = store_->add_comment(it.id, guest.id, i ? odd : "又来了", 13, &push);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->pushed, std::vector<std::string>{"phone"});
  }
  EXPECT_TRUE(store_->add_comment(it.id, owner.id, "嗯", 14, &push)->pushed.empty());
  auto kept = store_->pushes("phone");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(boost::json::parse(kept[0].payload),
            boost::json::parse(R"({"aps": {"alert": "客人 说：真好看\"{a,b}\\😀", "badge": 4,
                                           "sound": "default"}})"));
  EXPECT_TRUE(store_->pushes("tablet").empty());

  store_->clear_unread(owner.id);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 0);
}

TEST_P(StoreSuite, OnlyTheOwnerRemovesAnItemAndItsCommentsGoWithIt) {
  auto owner = make_user("13800000011");
  auto other = make_user("13800000012");
  auto it = make_item(owner.id, 100, 1);
  store_->add_comment(it.id, other.id, "评论一下", 2);
  RemovedItem removed;
  EXPECT_EQ(store_->remove_item(it.id, other.id, &removed), RemoveResult::NotOwner);
  EXPECT_TRUE(store_->item(it.id));
  EXPECT_EQ(store_->remove_item(it.id, owner.id, &removed), RemoveResult::Removed);
  EXPECT_EQ(removed.item.base_image_url, it.base_image_url);
  EXPECT_EQ(removed.photo_key, "1.jpg");
  EXPECT_TRUE(removed.photo_unused);
  EXPECT_FALSE(store_->item(it.id));
  EXPECT_TRUE(store_->list_comments(it.id, 0, 10).empty());
  EXPECT_EQ(store_->remove_item(it.id, owner.id, &removed), RemoveResult::NoSuchItem);
}

TEST_P(StoreSuite, NoTwoItemsShareAPhoto) {
  auto a = make_user("13800000017");
  auto b = make_user("13800000018");
  auto first = make_item(a.id, 1, 1);
  Item copy;
  copy.user_id = b.id;
  copy.photo_key = "1.jpg";  // the other user's photo
  copy.base_image_url = "http://elsewhere/files/" + copy.photo_key + "?attname=";
  copy.description = "借用";
  EXPECT_FALSE(store_->add_item(copy));
  ItemQuery all;
  EXPECT_EQ(store_->list_items(all).size(), 1u);
  // Once its item is removed, the key is free again.
  RemovedItem removed;
  ASSERT_EQ(store_->remove_item(first.id, a.id, &removed), RemoveResult::Removed);
  EXPECT_TRUE(store_->add_item(copy));
}

TEST_P(StoreSuite, ItemsFromBeforeThePhotoKeysKeepTheirPhotos) {
  // A database as the version before left it: two items on one photo (the
  // second a copy of the first's URL), one on another.
  rdtest::TestDatabase before(GetParam());
  const bool pg = GetParam() == "postgresql";
  const std::string id = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  const std::string integer = pg ? "BIGINT" : "INTEGER";
  before.exec(
      sql::schema_v1(id, integer) + sql::schema_v2(id, integer) +
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "INSERT INTO schema_version (version) VALUES (2);"
      "INSERT INTO users (id, mobile, nickname, password_hash, created_ms, updated_ms) "
      "VALUES ('u1', '1', 'a', 'h', 1, 1), ('u2', '2', 'b', 'h', 1, 1);"
      "INSERT INTO items (user_id, base_image_url, description, num_look_score, created_ms, "
      "updated_ms) VALUES ('u1', 'http://h/files/a.jpeg?attname=', '', 1, 1, 1), "
      "('u2', 'http://h/files/a.jpeg?attname=', '', 1, 2, 2), ('u1', 'http://h/files/b.jpeg', '', "
      "1, 3, 3);");
  auto store = open_store(before.url(), "", 1);
  // The first item on a photo has its key now: no new item may take it.
  Item claim;
  claim.user_id = "u2";
  claim.base_image_url = "http://h/files/b.jpeg";
  claim.photo_key = "b.jpeg";
  EXPECT_FALSE(store->add_item(claim));
  // Its removal leaves the photo to the copy; the keyless copy's frees nothing.
  RemovedItem r;
  ASSERT_EQ(store->remove_item(1, "u1", &r), RemoveResult::Removed);
  EXPECT_EQ(r.photo_key, "a.jpeg");
  EXPECT_FALSE(r.photo_unused);
  ASSERT_EQ(store->remove_item(2, "u2", &r), RemoveResult::Removed);
  EXPECT_EQ(r.photo_key, "");
  EXPECT_FALSE(r.photo_unused);
  ASSERT_EQ(store->remove_item(3, "u1", &r), RemoveResult::Removed);
  EXPECT_TRUE(r.photo_unused);
}

TEST_P(StoreSuite, ConcurrentVotesAndCommentsAreAllCounted) {
  auto owner = make_user("13800000013");
  auto it = make_item(owner.id, 0, 1);
  std::vector<User> voters;
  for (int i = 0; i < 200; ++i) voters.push_back(make_user(std::to_string(13900000000 + i)));
  // Each comment pushes to the owner's phones, which keep the newest three.
  store_->add_device(owner.id, "phone-a", "ios", 1);
  store_->add_device(owner.id, "phone-b", "ios", 1);
  store_->add_device(owner.id, "tablet", "ios", 1);
  CommentPush push;
  push.device_pattern = "^phone";
  push.keep = 3;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto v = store_->cast_vote(it.id, voters[static_cast<std::size_t>(t * 25 + i)].id, true, 2);
        if (v.result != VoteResult::Counted) ++wrong;
        if (i % 5 == 0) {
          auto c = store_->add_comment(it.id, voters[0].id, "并发" + std::to_string(t), 3, &push);
          if (!c || c->pushed != std::vector<std::string>{"phone-a", "phone-b"}) ++wrong;
        }
        // Refused ones in their midst, each hearing its own answer.
        if (i % 7 == 0) {
          if (store_->cast_vote(it.id, owner.id, true, 2).result != VoteResult::OwnPhoto) ++wrong;
          if (store_->add_comment(it.id, "nobody", "没有", 3)) ++wrong;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  auto after = store_->item(it.id);
  EXPECT_EQ(after->num_look_score, 20000);
  EXPECT_EQ(after->num_like, 200);
  EXPECT_EQ(after->num_comments, 40);
  EXPECT_EQ(store_->user_by_id(owner.id)->unread, 40);
  for (const char* phone : {"phone-a", "phone-b"}) {
    std::vector<std::int64_t> badges;
    for (const auto& p : store_->pushes(phone))
      badges.push_back(boost::json::parse(p.payload).at("aps").at("badge").as_int64());
    EXPECT_EQ(badges, (std::vector<std::int64_t>{38, 39, 40})) << phone;
  }
  EXPECT_TRUE(store_->pushes("tablet").empty());
}

TEST_P(StoreSuite, ConcurrentVotesOfOneUserCountOnce) {
  auto owner = make_user("13800000019");
  auto voter = make_user("13800000020");
  auto twins = make_item(owner.id, 0, 1);
  auto flips = make_item(owner.id, 0, 2);
  std::atomic<int> counted{0}, repeated{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The same like again and again, and likes and dislikes at random.
        auto r = store_->cast_vote(twins.id, voter.id, true, 2).result;
        if (r == VoteResult::Counted) ++counted;
        if (r == VoteResult::Repeated) ++repeated;
        store_->cast_vote(flips.id, voter.id, (t + i) % 3 == 0, 3);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counted.load(), 1);
  EXPECT_EQ(repeated.load(), 79);
  auto once = store_->item(twins.id);
  EXPECT_EQ(once->num_look_score, 100);
  EXPECT_EQ(once->num_like, 1);
  // Whatever the order, one vote stands (each raises the like count), and
  // the counts say which.
  auto f = store_->item(flips.id);
  EXPECT_EQ(f->num_like, 1);
  EXPECT_EQ(f->num_look_score, f->num_dislike == 0 ? 100 : -100);
  bool like = f->num_dislike == 0;
  EXPECT_EQ(store_->vote(flips.id, voter.id, like, 4).result, VoteResult::Repeated);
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
