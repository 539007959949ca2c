-- cloud alert notifications: cloud alerts this device has already shown.

CREATE TABLE cloud_alert_notifications (
    alert_id INTEGER PRIMARY KEY,
    notified_at INTEGER NOT NULL
);
