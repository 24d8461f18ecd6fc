-- wrk script of the soak run: keep-alive clients calling the demo server. Nine calls in ten are
-- TFacadePadrao.EchoString; the tenth is an order of the Pelto app with an id of its own, stored as
-- a pending NFC-e of the demo store.
local auth = "Basic cGVsdG86cGVsdG8="  -- pelto:pelto
local counter = 0
local threads = 0

-- Each thread's order ids start with a prefix of its own (a global of the thread's state): the
-- argument of the run (default SOAK-<time>) and the thread's number.
function setup(thread)
  threads = threads + 1
  thread:set("number", threads)
end

function init(args)
  prefix = string.format("%s-%d", args[1] or ("SOAK-" .. os.time()), number)
end

local order = [[{"pedido":{"id":"%s","cod_fun":"1","numero":0,"total_itens":32.40,"valor_desconto":0},]] ..
  [["itens":[{"codigo":"1","quantidade":1,"valor_unitario":25.90},{"codigo":"2","quantidade":1,"valor_unitario":6.50}],]] ..
  [["forma_pag":[{"id_forma":1,"valor_forma":32.40}]}]]

function request()
  counter = counter + 1
  if counter % 10 == 0 then
    local body = string.format(order, prefix .. "-" .. counter)
    return wrk.format("POST", "/datasnap/rest/TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=MTIzNA%3D%3D",
                      {["Authorization"] = auth, ["Content-Type"] = "text/plain;charset=UTF-8"}, body)
  end
  return wrk.format("GET", "/datasnap/rest/TFacadePadrao/EchoString/ONLINE", {["Authorization"] = auth})
end
