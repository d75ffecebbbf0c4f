#pragma once

// Tells the service of every change of the user's favorites: "add-favorite" and
// "delete-favorite" on a watch, with the bearer token.
//
// No change is lost on the way. An action first joins the pending actions, kept in the stored
// settings under "PendingFavoriteActions" (so a failed request or the end of the app loses
// nothing), and one sender sends them in order, one at a time, taking each off once the service
// has answered it. A new action that undoes a pending one of the same watch (an add and a
// delete) drops both, unless the pending one is already on its way, or is an add of a watch the
// service holds already (the favorites the service lists are told back to it as adds): undoing
// that one must reach the service as a delete. The sender stops at the
// first failure:
//   - no answer, or a fault of the service (5xx): the retry pop-up of the service client, whose
//     "Try again" sends the pending actions again;
//   - 401 once the session has ended: the log-in pop-up; the actions wait for the next log-in;
//   - any other refusal (4xx): that action can never succeed, so it is dropped, with a log line.
// The pending actions are sent again at start-up and after every log-in, and dropped when the
// user logs out (the next person on the phone does not inherit them). They belong to the account
// that made them (its e-mail, under "PendingFavoriteActionsAccount"): when the service ended the
// session and another account logs in, they are dropped, not sent in that account's name. While
// nobody is logged in nothing is queued: there is no account to tell.

#include "account/AccountRecords.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoro {

class StoredSettings;

struct FavoriteAction {
    std::int32_t watchId = 0;
    FavoritReqType type = FavoritReqType::add;
    // An add of a watch that the service said it holds: a later delete does not cancel it out.
    bool serviceHolds = false;
    bool operator==(const FavoriteAction&) const = default;
};

class FavoritesRequestController final : public Component {
public:
    static inline Ref<FavoritesRequestController> Instance;

    // Queues the action and makes sure the sender runs. `serviceHolds`: an add of a watch that
    // the service listed as a favorite.
    void FaworitActionRequest(std::int32_t watchId, FavoritReqType type, bool serviceHolds = false);

    // Starts the sender unless it runs already; it sends every pending action in order while a
    // user is logged in.
    void SendPendingActions();
    // Ends the sender's request in flight (the session changed); its action stays pending.
    void StopSending();
    // Forgets every pending action (log-out).
    void DropPendingActions();
    // A log-in or sign-up of `account` was accepted: pending actions of another account are
    // dropped, and what is queued from now on belongs to `account`. Actions queued before any
    // account was known (a session older than this record) are kept.
    void BelongTo(const std::string& account);

    std::vector<FavoriteAction> PendingActions() const;
    // True when the latest pending action of the watch is a delete: the user took it back and
    // the service has not answered yet.
    bool DeletePending(std::int32_t watchId) const;
    bool Sending() const { return sender_.IsRunning(); }

    Task<> ISendPendingActions();

protected:
    void Awake() override { Instance = this; }
    void Start() override;

private:
    StoredSettings* Settings() const;
    void StorePending(const std::vector<FavoriteAction>& actions);
    void TakeOff(const FavoriteAction& action);

    TaskHandle sender_;
    std::optional<FavoriteAction> onItsWay_; // the action whose request is in flight
};

} // namespace velmoro
