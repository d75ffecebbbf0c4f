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
// that one must reach the service as a delete. The sender stops at the first failure:
//   - no answer, or a fault of the service (5xx): the actions stay pending. A change the user
//     just made says so in a toast, and the heart stays as the user set it; the sending at
//     start-up and after a log-in, and the adds told back from the service's lists, fail
//     silently. No pop-up: the favorites never hold the app. The pending actions go out again
//     with the user's next change, at the next start-up and after the next log-in;
//   - 401 once the session has ended: the log-in pop-up (for a change the user just made); the
//     actions wait for the next log-in;
//   - any other refusal (4xx): that action can never succeed, so it is dropped, with a log line.
//
// The pending actions belong to an account. The ones of the account logged in last are under
// "PendingFavoriteActions", with its e-mail (as the service compares it) under
// "PendingFavoriteActionsAccount"; when another account logs in they are put aside under
// "PendingFavoriteActions:" followed by that e-mail, and come back, to be sent first, when their
// own account logs in again. So no change is ever sent in another account's name, and a log-out
// loses none of the user's own changes (the profile asks before it logs out with any unsent).
// Actions stored before the account was recorded belong to whoever logs in next, as they always
// have. While nobody is logged in nothing is queued: there is no account to tell.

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

    // Whether a failure of the sending is told to the user.
    enum class OnFailure { Silent, Toast };

    // Queues the action and makes sure the sender runs. `serviceHolds`: an add of a watch that
    // the service listed as a favorite (told back to it, so its failure is silent); any other
    // action is the user's own.
    void FaworitActionRequest(std::int32_t watchId, FavoritReqType type, bool serviceHolds = false);

    // Starts the sender unless it runs already; it sends every pending action in order while a
    // user is logged in. With OnFailure::Toast a failure of this round says so, also when the
    // sender was running already.
    void SendPendingActions(OnFailure onFailure = OnFailure::Silent);
    // Ends the sender's request in flight (the session changed); its action stays pending.
    void StopSending();
    // Forgets every pending action of the account logged in last.
    void DropPendingActions();
    // The user logs out: the sender stops, and of the pending actions only the user's own stay
    // (kept for the account's next log-in); the adds told back from the service's lists go, the
    // service holds those already.
    void KeepForNextLogIn();
    // A log-in or sign-up of `account` was accepted: the pending actions of another account are
    // put aside for that account, and those put aside for `account` come back; what is queued
    // from now on belongs to `account`. Actions queued before any account was known (a session
    // older than this record) stay.
    void BelongTo(const std::string& account);

    std::vector<FavoriteAction> PendingActions() const;
    // True when a change of the user's own (not an add told back from a list) is pending.
    bool UnsentChanges() const;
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
    // The pending actions, read from the settings at the first question and kept beside them.
    std::vector<FavoriteAction>& Pending() const;
    void StorePending(std::vector<FavoriteAction> actions);
    void TakeOff(const FavoriteAction& action);
    // Tells the user that a change could not be sent, if this round is to say so.
    void TellFailure();

    TaskHandle sender_;
    std::optional<FavoriteAction> onItsWay_; // the action whose request is in flight
    bool tellFailure_ = false; // the running round says when it fails
    mutable std::optional<std::vector<FavoriteAction>> pending_;
};

} // namespace velmoro
