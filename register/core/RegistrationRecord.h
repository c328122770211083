#pragma once
// Everything the registration needs, from register.dat and from the wizard
// pages, in one block of data that the pages, the order form and the send
// worker share.

#include "register/core/FixedText.h"

#include <cstdint>

namespace reg {

inline constexpr std::size_t kIntroductionSize = 25600;  // at most 25599 characters
using IntroductionText = FixedText<kIntroductionSize>;

struct RegistrationRecord {
    IntroductionText introduction;
    Text256 user_name;
    Text256 user_address1;
    Text256 user_address2;
    Text256 user_city_state_zip;
    Text256 user_day_phone;
    Text256 user_evening_phone;
    Text256 user_email;
    Text256 user_fax;
    std::int32_t questions_enabled = 0;
    Text256 mail_server;
    Text256 card_type;
    Text256 card_name;
    Text256 card_number;
    Text256 card_expiry;
    char payment_code = '\0';
    Text256 company;
    Text256 product;
    Text256 version;
    Text256 contact;
    Text256 company_address1;
    Text256 company_address2;
    Text256 company_address3;
    Text256 web_site;
    Text256 recipient_email;
    Text256 company_fax;
    Text256 answer_heard;
    Text256 answer_purchased;
    Text256 answer_used_at;
    Text256 answer_os;
};

}  // namespace reg
