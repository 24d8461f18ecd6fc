-- wrk script of the order road (run_road_bench.sh): every connection posts orders of the Pelto app
-- with ids of its own to TPelto/func_ReceberPedido of the demo store, and counts the replies that
-- are not "777". Arguments: the id prefix of the run.
local auth = "Basic cGVsdG86cGVsdG8="  -- pelto:pelto
local path = "/datasnap/rest/TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=MTIzNA%3D%3D"
local stored = '{"result":["777"]}'
local order = [[{"pedido":{"id":"%s","cod_fun":"1","numero":0,"total_itens":32.40,"valor_desconto":0},]] ..
  [["itens":[{"codigo":"1","quantidade":1,"valor_unitario":25.90},{"codigo":"2","quantidade":1,"valor_unitario":6.50}],]] ..
  [["forma_pag":[{"id_forma":1,"valor_forma":32.40}]}]]

local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("number", #threads)
end

function init(args)
  prefix = string.format("%s-%d-", args[1] or "ROAD", number)
  sent = 0
  good = 0
  bad = 0
  first_bad = ""
end

function request()
  sent = sent + 1
  return wrk.format("POST", path, {["Authorization"] = auth, ["Content-Type"] = "text/plain;charset=UTF-8"},
                    string.format(order, prefix .. sent))
end

function response(status, headers, body)
  if status == 200 and body == stored then
    good = good + 1
  else
    bad = bad + 1
    if first_bad == "" then first_bad = status .. " " .. body end
  end
end

function done(summary, latency, requests)
  local g, b, first = 0, 0, ""
  for _, t in ipairs(threads) do
    g = g + t:get("good")
    b = b + t:get("bad")
    if first == "" then first = t:get("first_bad") end
  end
  io.write(string.format("ROAD good=%d bad=%d seconds=%.3f p50_us=%d p99_us=%d max_us=%d\n", g, b,
                         summary.duration / 1e6, latency:percentile(50), latency:percentile(99), latency.max))
  if b > 0 then io.write("ROAD first bad reply: " .. first .. "\n") end
end
