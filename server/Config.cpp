#include "Config.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "BuildConfig.h"

namespace rd::server {

namespace {

enum class Kind { Text, Int, Flag };

struct Option {
  const char* flag;  // without the leading --
  const char* env;
  const char* help;
  Kind kind;
  std::string Config::*text = nullptr;
  int Config::*number = nullptr;
  bool Config::*flag_member = nullptr;
  const char* dev_default = nullptr;  // local-development value, announced at start
  bool credential = false;            // its development value is refused outside --development
};

// Every flag of the server. Keep --help (usage()) and the README in step with this table.
// An installed server (cmake --install) finds the model files it was installed
// with, relative to its own binary; one run from the build tree uses the
// checkout's models/face-api/model.
std::string default_models_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = (exe.parent_path() / RD_INSTALLED_MODELS).lexically_normal();
    if (fs::exists(installed / "tiny_face_detector_model-weights_manifest.json", ec))
      return installed.string();
  }
  return std::string(build::kSourceDir) + "/models/face-api/model";
}

const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"listen", "RONGDIAN_LISTEN", "HOST:PORT to listen on (port 0 picks a free one)", Kind::Text,
       &Config::listen},
      {"data", "RONGDIAN_DATA", "data folder: database, photos, pending pushes", Kind::Text,
       &Config::data_dir},
      {"database", "RONGDIAN_DATABASE",
       "database URL: sqlite:PATH, or postgresql://user:pass@host:port/db (default: SQLite in the "
       "data folder)",
       Kind::Text, &Config::database},
      {"public-url", "RONGDIAN_PUBLIC_URL",
       "base URL clients reach this server at (for photo links); default http://LISTEN", Kind::Text,
       &Config::public_url},
      {"time-zone", "RONGDIAN_TIME_ZONE",
       "time zone of the created_at readings, e.g. Asia/Shanghai (default: the machine's)",
       Kind::Text, &Config::time_zone},
      {"models", "RONGDIAN_MODELS",
       "folder of the face model files (manifests and shards); default: BIN/" RD_INSTALLED_MODELS
       " for an installed server (BIN: the folder of its binary), else the build's "
       "models/face-api/model",
       Kind::Text, &Config::models_dir},
      {"detect-key", "RONGDIAN_DETECT_KEY", "api_key the detection service accepts", Kind::Text,
       &Config::detect_key, nullptr, nullptr, build::kFaceppKey, true},
      {"detect-secret", "RONGDIAN_DETECT_SECRET", "api_secret the detection service accepts",
       Kind::Text, &Config::detect_secret, nullptr, nullptr, build::kFaceppSecret, true},
      {"storage-access-key", "RONGDIAN_STORAGE_ACCESS_KEY", "photo storage access key", Kind::Text,
       &Config::storage_access_key, nullptr, nullptr, build::kStorageAccessKey, true},
      {"storage-secret-key", "RONGDIAN_STORAGE_SECRET_KEY", "photo storage secret key", Kind::Text,
       &Config::storage_secret_key, nullptr, nullptr, build::kStorageSecretKey, true},
      {"storage-bucket", "RONGDIAN_STORAGE_BUCKET", "photo storage bucket name", Kind::Text,
       &Config::storage_bucket, nullptr, nullptr, build::kStorageBucket},
      {"storage-download-prefix", "RONGDIAN_STORAGE_DOWNLOAD_PREFIX",
       "download prefix the app publishes photos under (default: the build's); one not under "
       "this server's /files/ is the outside storage's, and items may then point only there",
       Kind::Text, &Config::storage_download_prefix},
      {"threads", "RONGDIAN_THREADS",
       "worker threads (default: one per core on SQLite, 16 per core and 64 at most on "
       "PostgreSQL, where requests wait on the database)",
       Kind::Int, nullptr, &Config::threads},
      {"development", "RONGDIAN_DEVELOPMENT",
       "a development install: accept the built-in keys and secrets, which anyone can read in "
       "the app; without it the server refuses to start on them",
       Kind::Flag, nullptr, nullptr, &Config::development},
      {"quiet", "RONGDIAN_QUIET", "no log line per request", Kind::Flag, nullptr, nullptr,
       &Config::quiet},
      {"hide-disabled", "RONGDIAN_HIDE_DISABLED",
       "leave photos marked not enabled out of the lists", Kind::Flag, nullptr, nullptr,
       &Config::hide_disabled},
      {"trust-claimed-scores", "RONGDIAN_TRUST_CLAIMED_SCORES",
       "publish the app's scores unchecked (an app on the outside detection service); by default "
       "a photo from this server's storage is scored again and a score over 25 points off refused",
       Kind::Flag, nullptr, nullptr, &Config::trust_claimed_scores},
      {"storage-fail-primary", "RONGDIAN_STORAGE_FAIL_PRIMARY",
       "testing: the primary upload address answers this HTTP status (the backup still works)",
       Kind::Int, nullptr, &Config::storage_fail_primary},
      {"push-pending-limit", "RONGDIAN_PUSH_PENDING_LIMIT",
       "pushes kept per offline device, the newest (default 50)", Kind::Int, nullptr,
       &Config::push_pending_limit},
      {"feedback-rate", "RONGDIAN_FEEDBACK_RATE",
       "feedback posts allowed per minute from one client address, four times as many from its "
       "block (0: no limit; default 5)",
       Kind::Int, nullptr, &Config::feedback_rate},
      {"feedback-quota-mb", "RONGDIAN_FEEDBACK_QUOTA_MB",
       "MiB of voice notes kept at most; past it a note is refused and its text may still be "
       "sent (0: no limit; default 1024)",
       Kind::Int, nullptr, &Config::feedback_quota_mb},
      {"storage-unpublished-per-block", "RONGDIAN_STORAGE_UNPUBLISHED_PER_BLOCK",
       "photo uploads no item points at yet, per client address block (IPv4 /24, IPv6 /64); "
       "past it an upload gets 429 (default 50)",
       Kind::Int, nullptr, &Config::storage_unpublished_per_block},
      {"storage-unpublished-mb", "RONGDIAN_STORAGE_UNPUBLISHED_MB",
       "MiB of such uploads from everyone together; past it an upload gets 507 (default 1024)",
       Kind::Int, nullptr, &Config::storage_unpublished_mb},
      {"storage-unpublished-seconds", "RONGDIAN_STORAGE_UNPUBLISHED_SECONDS",
       "seconds after which an upload no item points at is removed (default 86400)", Kind::Int,
       nullptr, &Config::storage_unpublished_seconds},
      {"storage-reserve-mb", "RONGDIAN_STORAGE_RESERVE_MB",
       "MiB of free disk photo uploads never take, left for the database and voice notes; past "
       "it an upload gets 507 (default 64)",
       Kind::Int, nullptr, &Config::storage_reserve_mb},
      {"max-connections", "RONGDIAN_MAX_CONNECTIONS",
       "connections at most, push sockets included (three quarters of them at most); a new one "
       "past it closes the longest idle (else the slowest reading) one of the address block "
       "holding the most (default: the descriptor limit less those open at start and 64)",
       Kind::Int, nullptr, &Config::max_connections},
      {"cpu-threads", "RONGDIAN_CPU_THREADS",
       "threads for processor-bound requests (logins, sign-ups, detection, publishing, uploads), "
       "apart from the workers that answer everything else (default: one per core)",
       Kind::Int, nullptr, &Config::cpu_threads},
      {"cpu-queue", "RONGDIAN_CPU_QUEUE",
       "such requests waiting or running at most; more get 503 at once (default: 16 per CPU "
       "thread)",
       Kind::Int, nullptr, &Config::cpu_queue},
      {"idle-timeout", "RONGDIAN_IDLE_TIMEOUT",
       "seconds a kept-alive connection may wait for its next request (default 30)", Kind::Int,
       nullptr, &Config::idle_timeout},
      {"request-timeout", "RONGDIAN_REQUEST_TIMEOUT",
       "seconds a client has to send a request, head and body, and to take the reply; a late "
       "one gets 408 (default 30)",
       Kind::Int, nullptr, &Config::request_timeout},
      {"max-connections-per-block", "RONGDIAN_MAX_CONNECTIONS_PER_BLOCK",
       "connections (push sockets included) from one address block, an IPv4 /24 or an IPv6 /64, "
       "at most; a new one past it closes that block's longest idle one, or is closed (0: no "
       "cap; default 256)",
       Kind::Int, nullptr, &Config::max_connections_per_block},
      {"body-memory-mb", "RONGDIAN_BODY_MEMORY_MB",
       "MiB of request bodies held in memory at once; a request past it gets 503 and its body "
       "is read and dropped (0: no cap; default 256)",
       Kind::Int, nullptr, &Config::body_memory_mb},
      {"body-memory-block-mb", "RONGDIAN_BODY_MEMORY_BLOCK_MB",
       "the same for the clients of one address block (0: no cap; default 32)", Kind::Int, nullptr,
       &Config::body_memory_block_mb},
      {"push-queue-kb", "RONGDIAN_PUSH_QUEUE_KB",
       "KiB of messages waiting to be sent to one push connection; a device that lets more pile "
       "up is not reading and is disconnected (default 256)",
       Kind::Int, nullptr, &Config::push_queue_kb},
      {"push-queue-mb", "RONGDIAN_PUSH_QUEUE_MB",
       "MiB waiting on all push connections together, a quarter of it per address block "
       "(default 64)",
       Kind::Int, nullptr, &Config::push_queue_mb},
      {"auth-rate-address", "RONGDIAN_AUTH_RATE_ADDRESS",
       "login and register attempts allowed per minute from one client address, four times as "
       "many from its block (IPv4 /24, IPv6 /64) (0: no limit; default 30)",
       Kind::Int, nullptr, &Config::auth_rate_address},
      {"signup-rate", "RONGDIAN_SIGNUP_RATE",
       "sign-up attempts allowed per hour from one client address, four times as many from its "
       "block (IPv4 /24, IPv6 /64) (0: no limit; default 10)",
       Kind::Int, nullptr, &Config::signup_rate},
      {"signup-rate-total", "RONGDIAN_SIGNUP_RATE_TOTAL",
       "sign-up attempts allowed per hour in all (0: no limit; default 600)", Kind::Int, nullptr,
       &Config::signup_rate_total},
      {"vote-rate-item", "RONGDIAN_VOTE_RATE_ITEM",
       "votes on one photo allowed per day from one client address, four times as many from its "
       "block (0: no limit; default 3)",
       Kind::Int, nullptr, &Config::vote_rate_item},
      {"login-free-failures", "RONGDIAN_LOGIN_FREE_FAILURES",
       "wrong passwords for one mobile number from one client address before each further "
       "attempt must wait; from all addresses together four times as many, except for the "
       "owner's phone (default 5)",
       Kind::Int, nullptr, &Config::login_free_failures},
      {"login-delay-ms", "RONGDIAN_LOGIN_DELAY_MS",
       "the first such wait in milliseconds; it doubles with every further wrong password, up "
       "to 15 minutes (default 1000)",
       Kind::Int, nullptr, &Config::login_delay_ms},
      {"trusted-proxy", "RONGDIAN_TRUSTED_PROXY",
       "comma-separated networks (CIDR) of proxies in front of this server: from them the "
       "client's address is read from X-Forwarded-For; from anyone else it is the peer's",
       Kind::Text, &Config::trusted_proxies},
  };
  return table;
}

bool set_value(Config& c, const Option& o, const std::string& v, std::string& err) {
  switch (o.kind) {
    case Kind::Text:
      c.*(o.text) = v;
      return true;
    case Kind::Int: {
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0 || n > 1'000'000) {
        err = "--" + std::string(o.flag) + " needs a whole number, not '" + v + "'";
        return false;
      }
      c.*(o.number) = static_cast<int>(n);
      return true;
    }
    case Kind::Flag:
      c.*(o.flag_member) = !(v == "0" || v == "false" || v == "no");
      return true;
  }
  return false;
}

}  // namespace

std::string Config::host() const {
  auto colon = listen.rfind(':');
  std::string h = colon == std::string::npos ? listen : listen.substr(0, colon);
  if (h.size() > 1 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h.empty() ? "0.0.0.0" : h;
}

unsigned short Config::port() const {
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) return 8080;
  return static_cast<unsigned short>(std::atoi(listen.c_str() + colon + 1));
}

std::string usage() {
  std::ostringstream o;
  o << "usage: rongdian-server [options]\n\n"
       "The backend of 容点: the app's /api commands, photo storage (/upload, /files/),\n"
       "the push gateway (/push), feedback (/feedback) and the face detection service\n"
       "(/v2/detection/detect).\n\n"
       "Options (each also read from the environment variable shown; flags win):\n";
  for (const auto& opt : options()) {
    std::string left = std::string("  --") + opt.flag + (opt.kind == Kind::Flag ? "" : " VALUE");
    o << left;
    o << std::string(left.size() < 28 ? 28 - left.size() : 1, ' ');
    o << opt.help << "  [" << opt.env << "]";
    if (opt.dev_default) o << " (default: " << opt.dev_default << ")";
    o << "\n";
  }
  o << "  --help                    this text\n";
  return o.str();
}

ParseResult parse_config(int argc, char** argv) {
  ParseResult r;
  Config& c = r.config;
  std::string err;
  for (const auto& opt : options()) {
    if (opt.dev_default) set_value(c, opt, opt.dev_default, err);
    if (const char* v = std::getenv(opt.env); v && *v) {
      if (!set_value(c, opt, v, err)) {
        std::cerr << "rongdian-server: " << opt.env << ": " << err << "\n";
        r.exit = true;
        r.exit_code = 2;
        return r;
      }
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage();
      r.exit = true;
      return r;
    }
    if (arg.rfind("--", 0) != 0) {
      std::cerr << "rongdian-server: unexpected argument '" << arg << "' (see --help)\n";
      r.exit = true;
      r.exit_code = 2;
      return r;
    }
    std::string name = arg.substr(2), value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const Option* found = nullptr;
    for (const auto& opt : options())
      if (name == opt.flag) found = &opt;
    if (!found) {
      std::cerr << "rongdian-server: unknown option --" << name << " (see --help)\n";
      r.exit = true;
      r.exit_code = 2;
      return r;
    }
    if (!has_value) {
      if (found->kind == Kind::Flag) {
        value = "1";
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::cerr << "rongdian-server: --" << name << " needs a value\n";
        r.exit = true;
        r.exit_code = 2;
        return r;
      }
    }
    if (!set_value(c, *found, value, err)) {
      std::cerr << "rongdian-server: " << err << "\n";
      r.exit = true;
      r.exit_code = 2;
      return r;
    }
  }
  if (!c.development) {
    for (const auto& opt : options())
      if (opt.credential && c.*(opt.text) == opt.dev_default) {
        std::cerr << "rongdian-server: --" << opt.flag << " [" << opt.env
                  << "] is the local-development default\n";
        r.exit = true;
        r.exit_code = 2;
      }
    if (r.exit) {
      std::cerr << "rongdian-server: set this deployment's own keys and secrets, or pass "
                   "--development [RONGDIAN_DEVELOPMENT=1] on a development machine\n";
      return r;
    }
  }
  while (!c.public_url.empty() && c.public_url.back() == '/') c.public_url.pop_back();
  if (c.models_dir.empty()) c.models_dir = default_models_dir();
  if (c.storage_download_prefix.empty()) c.storage_download_prefix = build::kStorageDownloadPrefix;
  return r;
}

std::vector<std::string> default_notices(const Config& c) {
  std::vector<std::string> out;
  for (const auto& opt : options())
    if (opt.dev_default && c.*(opt.text) == opt.dev_default)
      out.push_back(std::string("--") + opt.flag + " is the local-development default '" +
                    opt.dev_default + "'");
  return out;
}

}  // namespace rd::server
