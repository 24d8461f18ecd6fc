-- wrk script of the tab road (run_tab_bench.sh): every connection opens tabs of its own in the demo
-- store through TPreAtend: func_InserirComanda with three items (two for the kitchen printer, one
-- for the bar), then func_ImprimirCozinhaS05 of that tab with print list 1 (the kitchen tickets of
-- the tab's new items, written as spool files), then the next tab. Each connection must run on a
-- thread of its own (wrk -tN -cN). Tab numbers: base + 100000 * connection + sequence, so no two
-- connections or runs share a tab. Arguments: the base (a multiple of 1000000).
local auth = "Basic YWRtaW46YWRtaW4="  -- admin:admin
local insert_path = "/datasnap/rest/TPreAtend/func_InserirComanda/M"
local ticket_path = "/datasnap/rest/TPreAtend/func_ImprimirCozinhaS05/M/0/%d/1"
local done_reply = '{"result":["777"]}'
local tab = [=[[[{"NUM_COMANDA":"%d","CHK_BAIXA":"F","MESA":"%d"}],]=] ..
  [=[[{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.90","VLR_TOTAL":"25.90","CHK_BAIXA":"F","COD_VEND":"1","OBS":"sem cebola"},]=] ..
  [=[{"COD_PROD":"3","VLR_QTDE":"1","VLR_PRECO":"14.00","VLR_TOTAL":"14.00","CHK_BAIXA":"F","COD_VEND":"1"},]=] ..
  [=[{"COD_PROD":"2","VLR_QTDE":"2","VLR_PRECO":"6.50","VLR_TOTAL":"13.00","CHK_BAIXA":"F","COD_VEND":"1"}]]]=]

local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("number", #threads)
end

function init(args)
  base = tonumber(args[1] or "0")
  opened = 0        -- tabs asked for
  inserts = 0       -- inserts answered "777"
  tickets = 0       -- kitchen tickets answered "777"
  bad = 0
  first_bad = ""
  printing = false  -- the next request is the ticket of the tab just written
end

function request()
  if printing then
    return wrk.format("GET", string.format(ticket_path, current), {["Authorization"] = auth})
  end
  opened = opened + 1
  current = base + 100000 * number + opened
  return wrk.format("POST", insert_path, {["Authorization"] = auth, ["Content-Type"] = "text/plain;charset=UTF-8"},
                    string.format(tab, current, number))
end

function response(status, headers, body)
  local good = status == 200 and body == done_reply
  if good then
    if printing then tickets = tickets + 1 else inserts = inserts + 1 end
  else
    bad = bad + 1
    if first_bad == "" then
      first_bad = (printing and "ticket " or "insert ") .. current .. ": " .. status .. " " .. body
    end
  end
  if opened >= 99999 then
    bad = bad + 1
    first_bad = "more than 99999 tabs on one connection"
  end
  printing = not printing
end

function done(summary, latency, requests)
  local i, t, b, first = 0, 0, 0, ""
  for _, th in ipairs(threads) do
    i = i + th:get("inserts")
    t = t + th:get("tickets")
    b = b + th:get("bad")
    if first == "" then first = th:get("first_bad") end
  end
  io.write(string.format("TABS inserts=%d tickets=%d bad=%d seconds=%.3f p50_us=%d p99_us=%d max_us=%d\n", i, t, b,
                         summary.duration / 1e6, latency:percentile(50), latency:percentile(99), latency.max))
  if b > 0 then io.write("TABS first bad reply: " .. first .. "\n") end
end
