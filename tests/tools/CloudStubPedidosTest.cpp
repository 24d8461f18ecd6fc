// The cloud stand-in's menu orders: an acknowledged order is no longer offered, until the
// acknowledgements are forgotten; the orders need a bearer token; the demo folder's orders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;

class CloudStubPedidos : public ::testing::Test {
  protected:
    net::HttpResult Call(const std::string& method, const std::string& path,
                         std::optional<std::string> body = std::nullopt, bool bearer = true) const {
        net::HttpRequest r;
        r.method = method;
        r.url = stub.BaseUrl() + path;
        if (bearer) r.headers = {{"Authorization", "Bearer abc"}};
        r.body = std::move(body);
        r.timeout = std::chrono::seconds(10);
        return net::Perform(r);
    }
    // The ids of the orders offered now.
    std::string Offered() const {
        std::string ids;
        for (const auto& order : json::parse(Call("GET", "v1/pedido/in").response.body))
            ids += (ids.empty() ? "" : ",") +
                   (order["id"].is_string() ? order["id"].get<std::string>() : order["id"].dump());
        return ids;
    }

    CloudStubProcess stub;
};

TEST_F(CloudStubPedidos, AnAcknowledgedOrderIsNoLongerOffered) {
    stub.WriteAnswer("v1/pedido/in", R"([{"id":"A","num_comanda":1},{"id":7,"num_comanda":2},{"id":"B"}])");
    EXPECT_EQ(Offered(), "A,7,B");

    const auto taken = Call("POST", "v1/pedido/comanda", R"({"id":"A"})");
    EXPECT_EQ(taken.response.status, 200);
    EXPECT_EQ(Offered(), "7,B");
    // Numbers and texts name the same order; an acknowledgement without an id changes nothing.
    Call("POST", "v1/pedido/comanda", R"({"id":"7"})");
    Call("POST", "v1/pedido/comanda", R"({"order":"B"})");
    EXPECT_EQ(Offered(), "B");
    EXPECT_EQ(stub.Control("GET", "__taken", std::nullopt).response.body, R"(["7","A"])");

    // Without a token nothing is offered nor taken.
    EXPECT_EQ(Call("GET", "v1/pedido/in", std::nullopt, false).response.status, 401);
    EXPECT_EQ(Call("POST", "v1/pedido/comanda", R"({"id":"B"})", false).response.status, 401);
    EXPECT_EQ(Offered(), "B");

    EXPECT_EQ(stub.Control("DELETE", "__taken", std::nullopt).response.body, R"({"cleared":2})");
    EXPECT_EQ(Offered(), "A,7,B");
    EXPECT_EQ(stub.Calls().size(), 10u) << "control calls are not recorded";
}

TEST(CloudStubPedidosDemo, TheDemoFolderOffersThreeOrders) {
    CloudStubProcess demo({"--data", std::string(VORN_SOURCE_DIR) + "/tools/cloud/demo"}, false);
    net::HttpRequest r;
    r.url = demo.BaseUrl() + "v1/pedido/in";
    r.headers = {{"Authorization", "Bearer abc"}};
    const json orders = json::parse(net::Perform(r).response.body);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0]["num_comanda"], 201);
    EXPECT_EQ(orders[1]["num_comanda"], 0);
    EXPECT_EQ(orders[2]["itens"].size(), 1u);
}

}  // namespace
}  // namespace vorn::testing
