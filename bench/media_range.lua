-- wrk script for the media-server benchmark: every request reads one random byte range of
-- RANGE_BYTES from a file of FILE_SIZE bytes and asks the server to close afterwards (the
-- media server answers one request per connection; the reference is held to the same).
local size = tonumber(os.getenv("FILE_SIZE"))
local span = tonumber(os.getenv("RANGE_BYTES"))
local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("seed", counter)
end

function init(args)
  math.randomseed(seed * 7919)
end

function request()
  local first = math.random(0, size - span)
  return wrk.format("GET", nil, {
    ["Range"] = "bytes=" .. first .. "-" .. (first + span - 1),
    ["Connection"] = "close",
  })
end

function done(summary, latency, requests)
  io.write(string.format("RESULT %d %d %d %d %d %d %d\n", summary.bytes, summary.duration, summary.requests,
    latency:percentile(50), latency:percentile(99),
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
